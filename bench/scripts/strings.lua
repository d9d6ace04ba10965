-- String building and searching: words joined into lines, each line searched.
local words = {"alpha", "beta", "gamma", "delta", "epsilon"}
local found = 0
local total_length = 0
for round = 0, 19999 do
    local line = ""
    for w = 0, 49 do
        line = line .. words[(round + w) % 5 + 1] .. " "
    end
    total_length = total_length + #line
    local start = 1
    while true do
        local s, e = string.find(line, "gamma", start, true)
        if not s then break end
        found = found + 1
        start = e + 1
    end
    if string.find(line, "delta epsilon", 1, true) then found = found + 1 end
end
print(total_length .. " " .. found)
