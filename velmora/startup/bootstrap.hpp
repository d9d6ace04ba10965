#pragma once
// The script bootstrap: every script of the game is compiled from source at start. The chunk list
// is a generated chunk carrying the run configuration as `#macro` lines, then one chunk per script
// file of every `Gml` asset. Before the compile, the enums the scripts may name are entered (the
// magic enums generated from the tunable values, then the host's native enums), a survey of all
// chunks through the compiler's front end finds the scripts' own enums for the enum conversion
// table, and every builtin, constant and asset name becomes a read-only global. Meanwhile two jobs
// run on scoped threads: the build of the world's static data and the wait for the audio banks.
// The result is one rooted closure per chunk, in chunk order, for the start-up scripts.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/compiler/compile.hpp"
#include "anvil/gc/dynamic_roots.hpp"
#include "anvil/vm/closure.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/kla_result.hpp"
#include "kiln/interfaces/audio.hpp"
#include "velmora/app/cli.hpp"
#include "velmora/app/crash_report.hpp"
#include "velmora/world/world_host.hpp"

namespace velmora::startup {

namespace kla = kiln::kla;
namespace kle = kiln::kle;
namespace vm = anvil::vm;

// The name of the generated configuration chunk.
inline constexpr std::string_view kSyntheticChunkName = "##synthetic_gml";

// The generated chunk: the run configuration as `#macro` lines.
std::string synthetic_config_macros(const app::Config& config);

struct ScriptChunk {
    std::string name;
    std::string text;
};

// The generated chunk, then every script file of every `Gml` asset: assets in container order,
// files in each asset's list order, each named after its path.
std::vector<ScriptChunk> collect_script_chunks(const kla::AssetDatabase& db, const app::Config& config);

// The script files of every `Gml` asset that are not UTF-8 text, one line each with the file and
// the line and column of the first bad byte, as a start-up error; none when every file was read.
std::optional<anvil::util::ErrorReport> refused_script_files(const kla::AssetDatabase& db);

// The chunk texts by name, for the context lines of script frames in crash reports.
class ScriptSources final : public app::ScriptSourceProvider {
public:
    explicit ScriptSources(std::vector<ScriptChunk> chunks) : chunks_(std::move(chunks)) {}
    const std::string* script_source(std::string_view chunk_name) const override;
    const std::vector<ScriptChunk>& chunks() const { return chunks_; }

private:
    std::vector<ScriptChunk> chunks_;
};

// The two jobs that run beside the compile. Each yields nothing or an error report.
struct BootstrapJobs {
    std::function<kla::KlaResult<void>()> static_data;
    std::function<kla::KlaResult<void>()> audio_banks;
};

// The jobs of a real start: the static world data build over the host's World, and the audio
// backend's wait for its banks.
BootstrapJobs default_bootstrap_jobs(world::WorldHost& host, kle::AudioEngine& audio);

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
// have ended when it returns, on success and on every error.
kla::KlaResult<BootstrapOutput> script_bootstrap(world::WorldHost& host, const app::Config& config,
                                                 BootstrapJobs jobs);

// What the program entry calls: the bootstrap with the default jobs.
kla::KlaResult<BootstrapOutput> bootstrap_on_scoped_threads(world::WorldHost& host, const app::Config& config,
                                                            kle::AudioEngine& audio);

}  // namespace velmora::startup
