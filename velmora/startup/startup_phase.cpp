/*
 * Runs the start-up jobs side by side and gathers what they yield. run_startup_jobs hands the
 * asset, audio and Steam jobs to ScopedJobs and makes the window on the calling thread. Once the
 * asset database is joined, it starts a fourth job that hashes the package through the database's
 * reader. It then joins audio, Steam and the hash, and moves every result into a PhaseOutput.
 * run_startup_threads supplies the real asset-source, FMOD, Steam and SDL jobs, records the digest
 * in the checksum status, and adds the project and settings.
 */
#include "velmora/startup/startup_phase.hpp"

#include <optional>
#include <utility>

#include "anvil/util/fatal.hpp"
#include "kiln/fmod_audio/fmod_audio.hpp"
#include "kiln/sdl_backend/backend.hpp"
#include "velmora/app/checksum_status.hpp"
#include "velmora/app/logging.hpp"
#include "velmora/assets/asset_source.hpp"
#include "velmora/startup/package_hash.hpp"
#include "velmora/startup/scoped_job.hpp"
#include "velmora/steam/steam.hpp"

namespace velmora::startup {

using anvil::unexpected;

// Errors surface in the order window, assets, audio, hash, so when several jobs fail, the first in
// that order is returned. The Steam job has no error path: an empty session is passed through and
// the start goes on.
kla::KlaResult<PhaseOutput> run_startup_jobs(StartupJobs jobs) {
    using AssetResult = kla::KlaResult<kla::AssetDatabase>;
    using AudioResult = kle::BackendResult<std::unique_ptr<kle::AudioEngine>>;
    using SteamResult = std::shared_ptr<steam::SteamSession>;

    // Declared in reverse join order so that, on an early return, the scope waits for each.
    std::optional<ScopedJob<kla::KlaResult<std::uint64_t>>> hash_job;
    ScopedJob<SteamResult> steam_job(std::move(jobs.steam));
    ScopedJob<AudioResult> audio_job(std::move(jobs.audio));
    ScopedJob<AssetResult> asset_job(std::move(jobs.assets));

    // Runs on this thread while the three worker jobs go on.
    auto window = jobs.window();
    if (!window) return unexpected(std::move(window).error());

    AssetResult assets = asset_job.join();
    if (!assets) return unexpected(std::move(assets).error());

    // A database without a loader gives a null reader, which the hash job still receives;
    // hash_asset_package yields 0 for it, as for a folder source.
    std::unique_ptr<kla::BinaryReader> reader = assets->has_loader() ? assets->loader().binary_reader() : nullptr;
    hash_job.emplace([hash = std::move(jobs.hash), reader = std::move(reader)]() mutable {
        // With no hash function the digest is 0. The lambda is mutable so that the captured reader
        // can be moved into the call.
        return hash ? hash(std::move(reader)) : kla::KlaResult<std::uint64_t>(0);
    });

    AudioResult audio = audio_job.join();
    if (!audio) return unexpected(std::move(audio).error());
    SteamResult steam_client = steam_job.join();
    // Joined last, so the hash overlaps the waits on audio and Steam.
    kla::KlaResult<std::uint64_t> digest = hash_job->join();
    if (!digest) return unexpected(std::move(digest).error());

    PhaseOutput out;
    out.platform = std::move(*window);
    out.assets = std::move(*assets);
    out.audio = std::move(*audio);
    out.steam = std::move(steam_client);
    out.digest = *digest;
    return out;
}

kla::KlaResult<StartupOutput> run_startup_threads(kla::ProjectSettings project, std::string asset_path,
                                                  app::StartupSettings settings) {
    // Before any job reads the environment.
    steam::set_steam_app_environment();

    StartupJobs jobs;
    jobs.assets = [path = std::move(asset_path)] { return assets::open_asset_source(path); };
    jobs.audio = []() -> kle::BackendResult<std::unique_ptr<kle::AudioEngine>> {
        using kiln::fmod_audio::FmodAudio;
        auto audio = FmodAudio::create_on_available_runtime(
            anvil::util::LibraryPlaces::from_environment(kiln::fmod_audio::kFmodFolderVariable),
            app::log_target("velmora::startup"));
        if (!audio) return unexpected(std::move(audio).error());
        return std::unique_ptr<kle::AudioEngine>(std::move(*audio));
    };
    jobs.steam = [] { return steam::init_steam(); };
    // Captures project and settings by reference; this job runs on this thread inside
    // run_startup_jobs, before project is moved into the output below.
    jobs.window = [&]() -> kle::BackendResult<std::unique_ptr<kle::Platform>> {
        using kiln::sdl_backend::SdlBackendFlags;
        auto backend = kiln::sdl_backend::SdlBackend::create(project.name, settings.placement,
                                                             static_cast<SdlBackendFlags>(kStartupWindowFlags));
        if (!backend) return unexpected(std::move(backend).error());
        return std::unique_ptr<kle::Platform>(std::move(*backend));
    };
    jobs.hash = [](std::unique_ptr<kla::BinaryReader> reader) { return hash_asset_package(std::move(reader)); };

    auto phase = run_startup_jobs(std::move(jobs));
    if (!phase) return unexpected(std::move(phase).error());
    // Reached only on success; the digest goes to the checksum status and is not part of
    // StartupOutput.
    app::ChecksumStatus::init(phase->digest);

    StartupOutput out;
    out.platform = std::move(phase->platform);
    out.assets = std::move(phase->assets);
    out.audio = std::move(phase->audio);
    out.steam = std::move(phase->steam);
    out.project = std::move(project);
    out.settings = settings;
    return out;
}

}  // namespace velmora::startup
