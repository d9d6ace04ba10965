-- The frame benchmark's LOVE twin: the window of our bench game, no vsync, no audio. With
-- FRAME_BENCH_GAMMACORRECT=1 it blends in linear light, as our frame does (bench/frame/run
-- --gammacorrect).
function love.conf(t)
    t.identity = "velmora_frame_bench"
    t.window.title = "frame bench"
    t.window.width = 1280
    t.window.height = 720
    t.window.vsync = 0
    t.gammacorrect = os.getenv("FRAME_BENCH_GAMMACORRECT") == "1"
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
end
