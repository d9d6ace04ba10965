-- The frame benchmark's LOVE twin: the window of our bench game, no vsync, no audio.
function love.conf(t)
    t.identity = "velmora_frame_bench"
    t.window.title = "frame bench"
    t.window.width = 1280
    t.window.height = 720
    t.window.vsync = 0
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
end
