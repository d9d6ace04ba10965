#pragma once
// The start-up phase: while the main thread opens the window with its OpenGL context (which must
// happen on the main thread), worker threads load every asset, create the audio system and try
// Steam; once the assets are in, a fourth job hashes the asset package. Every job has ended when
// the phase returns, on success and on every error.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/kla_result.hpp"
#include "kiln/kla/project_settings.hpp"
#include "kiln/interfaces/audio.hpp"
#include "kiln/interfaces/platform.hpp"
#include "velmora/app/settings.hpp"

namespace velmora::steam {
struct SteamSession;
}

namespace velmora::startup {

namespace kla = kiln::kla;
namespace kle = kiln::kle;

// What the phase yields.
struct StartupOutput {
    std::unique_ptr<kle::Platform> platform;  // the SDL window, GL context and input
    kla::AssetDatabase assets{"", 0};
    std::unique_ptr<kle::AudioEngine> audio;
    std::shared_ptr<steam::SteamSession> steam;  // none without Steam
    kla::ProjectSettings project;
    app::StartupSettings settings;
};

// The jobs of the phase. `window` runs on the calling thread; the others on their own threads.
struct StartupJobs {
    std::function<kla::KlaResult<kla::AssetDatabase>()> assets;
    std::function<kle::BackendResult<std::unique_ptr<kle::AudioEngine>>()> audio;
    std::function<std::shared_ptr<steam::SteamSession>()> steam;
    std::function<kle::BackendResult<std::unique_ptr<kle::Platform>>()> window;
    // Given a reader of the loaded database's source.
    std::function<kla::KlaResult<std::uint64_t>(std::unique_ptr<kla::BinaryReader>)> hash;
};

struct PhaseOutput {
    std::unique_ptr<kle::Platform> platform;
    kla::AssetDatabase assets{"", 0};
    std::unique_ptr<kle::AudioEngine> audio;
    std::shared_ptr<steam::SteamSession> steam;
    std::uint64_t digest = 0;
};

// The phase over any jobs: assets, audio and Steam spawned, the window made here, then the joins
// in order (assets; the hash job spawned over the database's reader; audio; Steam; hash). An
// error of the window, the assets, the audio or the hash is returned once every job has ended.
kla::KlaResult<PhaseOutput> run_startup_jobs(StartupJobs jobs);

// The window creation flags of the start: gamepads, an sRGB framebuffer, depth and stencil,
// hidden until the splash shows it; no vsync at creation.
inline constexpr std::uint32_t kStartupWindowFlags = 0x1E;

// The phase of a real start over the project's asset folder: the SDL window, the asset source,
// audio (on the vendor's FMOD Studio runtime where it is installed, else on the stand-in) and
// Steam. The digest goes to the checksum status.
kla::KlaResult<StartupOutput> run_startup_threads(kla::ProjectSettings project, std::string asset_path,
                                                  app::StartupSettings settings);

}  // namespace velmora::startup
