#include "velmora/startup/bootstrap.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "anvil/compiler/compile.hpp"
#include "anvil/compiler/front_end.hpp"
#include "anvil/compiler/front_end/preprocessing.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/util/spdlog.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/magic.hpp"
#include "kiln/kla/asset_database.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/app/logging.hpp"
#include "velmora/assets/magic_enums.hpp"
#include "velmora/host/enum_to_string_data.hpp"
#include "velmora/host/enums.hpp"
#include "velmora/runner/api/register_builtins.hpp"
#include "velmora/startup/magic_enums.hpp"
#include "velmora/startup/scoped_job.hpp"
#include "velmora/startup/script_chunks.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/world.hpp"

namespace velmora::startup {

namespace {

namespace compiler = anvil::compiler;
using anvil::unexpected;

spdlog::logger& velmora_log() { return app::log_target("velmora"); }

anvil::util::ErrorReport report(std::string message) { return anvil::util::ErrorReport(std::move(message)); }

}  // namespace

std::vector<vm::Value> BootstrapOutput::script_values(vm::Context& cx) const {
    std::vector<vm::Value> values;
    values.reserve(scripts.size());
    for (const auto& root : scripts) values.push_back(vm::Value::closure(cx.roots().fetch(root)));
    return values;
}

kla::KlaResult<BootstrapOutput> script_bootstrap(vm::Context& cx, const world::World& world,
                                                 const app::Config& config, BootstrapJobs jobs) {
    const kla::AssetDatabase& db = world.assets;

    // The chunks: the generated run configuration first, then every script file. A script file
    // that could not be read as text ends start-up here.
    if (std::optional<anvil::util::ErrorReport> refused = refused_script_files(db))
        return unexpected(std::move(*refused));
    auto sources = std::make_shared<const ScriptSources>(collect_script_chunks(db, config));
    const std::vector<ScriptChunk>& chunks = sources->chunks();

    // The magic enums, from the tunable values.
    auto magic_enums = load_magic_enums(db, world.game_data->tunable_values.get());
    if (!magic_enums) return unexpected(std::move(magic_enums).error());

    // The static world data build and the audio banks' loading run beside the compile; both are
    // joined (or waited for by their destructors) before this returns. A job left empty has
    // nothing to do.
    auto body = [](std::function<kla::KlaResult<void>()> job) {
        return [job = std::move(job)] { return job ? job() : kla::KlaResult<void>{}; };
    };
    ScopedJob<kla::KlaResult<void>> static_job(body(std::move(jobs.static_data)));
    ScopedJob<kla::KlaResult<void>> audio_job(body(std::move(jobs.audio_banks)));

    velmora_log().info("compiling all global scripts...");
    const auto started = std::chrono::steady_clock::now();

    // The predefined enums: magic, then native.
    host::EnumTable table(cx);
    host::define_magic_enums(std::move(magic_enums->enums), table);
    if (auto r = host::register_script_enums(table); !r) return unexpected(report(host::message_text(r.error())));

    // The survey: the scripts' own enums join the predefined ones for the conversion table.
    {
        compiler::CompileInput survey(cx);
        survey.predefined_enums = table.to_enum_set();
        for (const ScriptChunk& c : chunks) {
            if (auto added = compiler::preprocessing::add_chunk(survey, c.name, c.text); !added)
                return unexpected(report(added.error().display()));
        }
        vm::MagicSet* nothing = vm::MagicSet::create(cx);
        auto surveyed = compiler::compile_front_end(survey, {}, *nothing);
        if (!surveyed) return unexpected(report(surveyed.error().display()));
        host::set_enum_to_string_data(host::build_enum_to_string_data(surveyed->enums, magic_enums->asset->names));
    }

    // The global set.
    std::vector<runner::api::AssetName> names;
    names.reserve(world.files_by_name.size());
    for (const auto& [name, id] : world.files_by_name.entries())
        names.push_back({name, static_cast<int64_t>(kla::to_u64(id))});
    auto magic = runner::api::register_builtins(cx, names, app::local_dir());
    if (!magic) return unexpected(report(host::message_text(magic.error())));

    // The compile, with the predefined enums only.
    compiler::CompileInput input(cx);
    input.predefined_enums = table.to_enum_set();
    for (const ScriptChunk& c : chunks) {
        if (auto added = compiler::preprocessing::add_chunk(input, c.name, c.text); !added)
            return unexpected(report(compiler::lexing_error(added.error()).display()));
    }
    const std::vector<compiler::CompileSettings> settings(chunks.size(), compiler::CompileSettings::bootstrap());
    auto compiled = compiler::compile(std::move(input), settings, {}, *magic);
    if (!compiled) return unexpected(report(compiled.error().display()));

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    velmora_log().info("finished compiling all global scripts in {:.2f}s", seconds);

    // One rooted closure per chunk.
    BootstrapOutput out;
    out.compiled = std::move(compiled->root);
    out.sources = std::move(sources);
    for (vm::Prototype* proto : compiled->prototypes) {
        auto closure = vm::Closure::create(cx, proto, vm::Value());
        if (!closure) anvil::fatal("a chunk's top level cannot need an up-value");
        out.scripts.push_back(cx.roots().stash(*closure));
    }

    // A job's error counts only once the compile has passed.
    if (auto r = static_job.join(); !r) return unexpected(std::move(r).error());
    if (auto r = audio_job.join(); !r) return unexpected(std::move(r).error());
    return out;
}

}  // namespace velmora::startup
