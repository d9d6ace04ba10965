-- Array fill, sum and sort of 10^6 elements (heap sort written in script).
local n = 1000000
local a = {}
local seed = 42
for i = 0, n - 1 do
    seed = (seed * 1103515245 + 12345) % 2147483648
    a[i] = seed % 100000
end
local sum = 0
for i = 0, n - 1 do sum = sum + a[i] end

local function sift_down(a, start, stop)
    local root = start
    while true do
        local child = root * 2 + 1
        if child > stop then return end
        if child + 1 <= stop and a[child] < a[child + 1] then child = child + 1 end
        if a[root] < a[child] then
            a[root], a[child] = a[child], a[root]
            root = child
        else
            return
        end
    end
end
for s = (n - 2) // 2, 0, -1 do sift_down(a, s, n - 1) end
for e = n - 1, 1, -1 do
    a[e], a[0] = a[0], a[e]
    sift_down(a, 0, e - 1)
end
local sorted = 1
for i = 1, n - 1 do if a[i - 1] > a[i] then sorted = 0 end end
print(sum .. " " .. sorted .. " " .. a[0] .. " " .. a[n - 1])
