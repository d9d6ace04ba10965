-- A numeric loop of 10^7 iterations with integer arithmetic and a branch.
local sum = 0
for i = 0, 9999999 do
    if i % 3 == 0 then sum = sum + i
    else sum = sum - 1 end
end
print(sum)
