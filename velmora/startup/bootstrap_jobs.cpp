/*
 * Builds the two side jobs of a real start, the static world data build and the audio bank wait,
 * and hands them to the script bootstrap.
 */
#include "velmora/startup/bootstrap.hpp"

#include "kiln/interfaces/audio.hpp"
#include "velmora/startup/static_data.hpp"

namespace velmora::startup {

BootstrapJobs default_bootstrap_jobs(world::World& world, kle::AudioEngine& audio) {
    BootstrapJobs jobs;
    // Both lambdas capture by reference, so the World and the audio engine must outlive the jobs;
    // the bootstrap joins both before it returns.
    jobs.static_data = [&world] { return build_world_static_data(world); };
    jobs.audio_banks = [&audio] { return audio.finish_loading_banks(); };
    return jobs;
}

kla::KlaResult<BootstrapOutput> bootstrap_on_scoped_threads(vm::Context& cx, world::World& world,
                                                            const app::Config& config, kle::AudioEngine& audio) {
    return script_bootstrap(cx, world, config, default_bootstrap_jobs(world, audio));
}

}  // namespace velmora::startup
