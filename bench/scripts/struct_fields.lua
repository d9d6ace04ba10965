-- Struct field reads and writes in a loop.
local p = {x = 0, y = 0, vx = 1, vy = 2, bounces = 0}
for i = 0, 4999999 do
    p.x = p.x + p.vx
    p.y = p.y + p.vy
    if p.y > 1000 then
        p.vy = -p.vy
        p.bounces = p.bounces + 1
    elseif p.y < 0 then
        p.vy = -p.vy
    end
end
print(p.x .. " " .. p.y .. " " .. p.bounces)
