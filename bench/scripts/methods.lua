-- Method calls on constructed structs.
local Vec = {}
Vec.__index = Vec
function Vec.new(x, y) return setmetatable({x = x, y = y}, Vec) end
function Vec:add_in_place(o)
    self.x = self.x + o.x
    self.y = self.y + o.y
end
function Vec:dot(o) return self.x * o.x + self.y * o.y end
local p = Vec.new(0, 0)
local d = Vec.new(1, 2)
local acc = 0
for i = 0, 2999999 do
    p:add_in_place(d)
    acc = acc + d:dot(d)
end
print(p.x .. " " .. p.y .. " " .. acc)
