#pragma once
// The script bootstrap: every script of the game is compiled from source at start, one chunk per
// script file after the generated configuration chunk (see script_chunks.hpp). Before the compile,
// the enums the scripts may name are entered (the magic enums generated from the tunable values,
// then the host's native enums), a survey of all chunks through the compiler's front end finds the
// scripts' own enums for the enum conversion table, and every builtin, constant and asset name
// becomes a read-only global. Meanwhile two jobs run on scoped threads: the build of the world's
// static data and the wait for the audio banks. The result is one rooted closure per chunk, in
// chunk order, for the start-up scripts.

#include <functional>
#include <memory>
#include <vector>

#include "anvil/gc/dynamic_roots.hpp"
#include "kiln/kla/kla_result.hpp"

namespace anvil::vm {
class Closure;
class Context;
class Value;
}  // namespace anvil::vm

namespace anvil::compiler {
class CompiledCells;
}

namespace kiln::kle {
class AudioEngine;
}

namespace velmora::app {
struct Config;
}

namespace velmora::world {
class World;
}

namespace velmora::startup {

namespace kla = kiln::kla;
namespace kle = kiln::kle;
namespace vm = anvil::vm;

class ScriptSources;

// The two jobs that run beside the compile. Each yields nothing or an error report.
struct BootstrapJobs {
    std::function<kla::KlaResult<void>()> static_data;
    std::function<kla::KlaResult<void>()> audio_banks;
};

// The jobs of a real start: the static world data build over the host's World, and the audio
// backend's wait for its banks.
BootstrapJobs default_bootstrap_jobs(world::World& world, kle::AudioEngine& audio);

struct BootstrapOutput {
    // One closure per chunk, in chunk order, each with an undefined `this`.
    std::vector<anvil::gc::DynamicRoot<vm::Closure>> scripts;
    // The compiled prototypes and the global set of builtins, constants and exports.
    anvil::gc::DynamicRoot<anvil::compiler::CompiledCells> compiled;
    // The source of every chunk.
    std::shared_ptr<const ScriptSources> sources;

    // The closures as script values, in order.
    std::vector<vm::Value> script_values(vm::Context& cx) const;
};

// The bootstrap proper, on the calling (main) thread, with the jobs on scoped threads: both jobs
// have ended when it returns, on success and on every error. It reads two parts of the host
// record: its script context and its World.
kla::KlaResult<BootstrapOutput> script_bootstrap(vm::Context& cx, const world::World& world,
                                                 const app::Config& config, BootstrapJobs jobs);

// What the program entry calls: the bootstrap with the default jobs.
kla::KlaResult<BootstrapOutput> bootstrap_on_scoped_threads(vm::Context& cx, world::World& world,
                                                            const app::Config& config, kle::AudioEngine& audio);

}  // namespace velmora::startup
