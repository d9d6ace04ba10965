-- Closures called in a loop: a captured counter and a captured step.
local function make_stepper(step)
    local total = 0
    return function(x)
        total = total + step + x
        return total
    end
end
local a = make_stepper(1)
local b = make_stepper(2)
local last = 0
for i = 0, 2999999 do
    last = a(i % 7) + b(1)
end
print(last)
