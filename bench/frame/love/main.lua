-- The frame benchmark's LOVE twin: the scenes of bench/frame/game with the same formulas, one
-- love.graphics.draw with a quad per sprite and setColor for its alpha; the tile layer is a
-- sprite batch built once. Run as `love bench/frame/love SCENE ASSETS_DIR [FRAMES]`, SCENE
-- "sprites" or "tiles". Times the 600 frames after the first, prints the time and quits.

local scene, image, quads, tiles, count, size
local frame, start, frames = 0, 0, 600

local function load_image(path)
    local file = assert(io.open(path, "rb"))
    local bytes = file:read("*a")
    file:close()
    local image = love.graphics.newImage(love.image.newImageData(love.filesystem.newFileData(bytes, path)))
    image:setFilter("nearest", "nearest")
    return image
end

function love.load(arg)
    scene = arg[1] or "sprites"
    local assets = arg[2] or "../game/assets"
    frames = tonumber(arg[3]) or frames
    size = scene == "tiles" and 64 or 16
    count = scene == "tiles" and 2000 or 10000
    image = load_image(assets .. "/sprites/spr_bench" .. size .. ".png")
    quads = {}
    for f = 0, 3 do quads[f] = love.graphics.newQuad(f * size, 0, size, size, image:getDimensions()) end
    if scene == "tiles" then
        local sheet = load_image(assets .. "/sprites/spr_tiles.png")
        local tile_quads = {}
        for t = 0, 7 do tile_quads[t] = love.graphics.newQuad((t % 4) * 16, math.floor(t / 4) * 16, 16, 16, 64, 32) end
        tiles = love.graphics.newSpriteBatch(sheet, 80 * 45, "static")
        for r = 0, 44 do
            for c = 0, 79 do tiles:add(tile_quads[(c * 7 + r * 3) % 8], c * 16, r * 16) end
        end
    end
    love.graphics.setBackgroundColor(32 / 255, 32 / 255, 40 / 255)
end

function love.draw()
    local f = frame - 1
    if tiles then love.graphics.draw(tiles) end
    for i = 0, count - 1 do
        local x = (i * 37 + f * 3) % 1280
        local y = 16 + (i * 53 + f * 2) % 720
        local angle = (i * 7 + f * 5) % 360
        local alpha = 0.25 + ((i * 13 + f) % 64) / 84
        love.graphics.setColor(1, 1, 1, alpha)
        love.graphics.draw(image, quads[(i + math.floor(f / 8)) % 4], x, y, -math.rad(angle), 1, 1, size / 2, size)
    end
    love.graphics.setColor(1, 1, 1, 1)
end

function love.update()
    frame = frame + 1
    if frame == 1 then start = love.timer.getTime() end
    if frame == frames + 1 then
        print(string.format("frame_bench: %d frames in %.3f s", frames, love.timer.getTime() - start))
        love.event.quit()
    end
end
