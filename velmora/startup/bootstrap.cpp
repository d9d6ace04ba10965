#include "velmora/startup/bootstrap.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "anvil/compiler/front_end.hpp"
#include "anvil/compiler/front_end/preprocessing.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/util/spdlog.hpp"
#include "anvil/vm/magic.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/app/logging.hpp"
#include "velmora/assets/folder_kinds.hpp"
#include "velmora/assets/magic_enums.hpp"
#include "velmora/fiddle/fiddle_values.hpp"
#include "velmora/runner/api/register_builtins.hpp"
#include "velmora/host/enum_to_string_data.hpp"
#include "velmora/host/enums.hpp"
#include "velmora/startup/scoped_job.hpp"
#include "velmora/startup/static_data.hpp"
#include "velmora/world/game_data.hpp"

namespace velmora::startup {

namespace {

namespace compiler = anvil::compiler;
using anvil::unexpected;

spdlog::logger& velmora_log() { return app::log_target("velmora"); }

const char* flag(bool on) { return on ? "true" : "false"; }

anvil::util::ErrorReport report(std::string message) { return anvil::util::ErrorReport(std::move(message)); }

// The tunable values when none were loaded: no table anywhere.
class NoTunableValues final : public host::TunableValues {
public:
    std::optional<std::vector<std::string>> table_keys_at(std::string_view) const override { return std::nullopt; }
    std::vector<Document> documents() const override { return {}; }
};

// One of several `MagicEnums` assets: the one whose meta path sorts first, the others named in a
// WARN. None is an error.
kla::KlaResult<std::shared_ptr<const assets::MagicEnumsData>> magic_enums_asset(const kla::AssetDatabase& db) {
    const auto& container = db.container<assets::MagicEnums>();
    const kla::AssetEntry<assets::MagicEnums>* first = nullptr;
    std::vector<std::string> others;
    container.for_each([&](const kla::AssetEntry<assets::MagicEnums>& entry) {
        if (!first || entry.meta_path.path() < first->meta_path.path()) {
            if (first) others.push_back(std::string(first->meta_path.path()));
            first = &entry;
        } else {
            others.push_back(std::string(entry.meta_path.path()));
        }
    });
    if (!first) return unexpected(report("no magic enum file found"));
    if (!others.empty()) {
        std::sort(others.begin(), others.end());
        velmora_log().warn("several MagicEnums assets found: using {}, ignoring {}", first->meta_path.path(),
                           fmt::join(others, ", "));
    }
    return std::shared_ptr<const assets::MagicEnumsData>(first->payload.data);
}

}  // namespace

std::string synthetic_config_macros(const app::Config& config) {
    std::string out;
    out += '\n';
    out += "// This is a synthetic file of GML config macros, created on bootup based on the [`Config`]\n";
    out += "// passed in as a CLI command or inferred when none is given.\n";
    out += fmt::format("#macro DEBUG_TOOLS {}\n", flag(config.debug_tools));
    out += fmt::format("#macro DEBUG_ASSERTIONS {}\n", flag(config.debug_assertions));
    out += fmt::format("#macro ALL_LANGUAGES {}\n", flag(config.all_languages));
    out += "#macro RUN_TATTLETALE true\n";
    out += "#macro OPEN_FULLSCREEN true\n";
    out += fmt::format("#macro AUTO_START \"{}\"\n", app::member_name(config.auto_start));
    return out;
}

std::vector<ScriptChunk> collect_script_chunks(const kla::AssetDatabase& db, const app::Config& config) {
    std::vector<ScriptChunk> chunks;
    chunks.push_back({std::string(kSyntheticChunkName), synthetic_config_macros(config)});
    db.container<assets::Gml>().for_each([&](const kla::AssetEntry<assets::Gml>& entry) {
        if (!entry.payload.files) return;
        for (const assets::SourceFile& file : *entry.payload.files) chunks.push_back({file.path, file.text});
    });
    return chunks;
}

std::optional<anvil::util::ErrorReport> refused_script_files(const kla::AssetDatabase& db) {
    std::vector<std::string> refused;
    db.container<assets::Gml>().for_each([&](const kla::AssetEntry<assets::Gml>& entry) {
        refused.insert(refused.end(), entry.payload.not_text.begin(), entry.payload.not_text.end());
    });
    if (refused.empty()) return std::nullopt;
    return report(fmt::format("{}", fmt::join(refused, "\n")));
}

const std::string* ScriptSources::script_source(std::string_view chunk_name) const {
    for (const ScriptChunk& c : chunks_)
        if (c.name == chunk_name) return &c.text;
    return nullptr;
}

std::vector<vm::Value> BootstrapOutput::script_values(vm::Context& cx) const {
    std::vector<vm::Value> values;
    values.reserve(scripts.size());
    for (const auto& root : scripts) values.push_back(vm::Value::closure(cx.roots().fetch(root)));
    return values;
}

BootstrapJobs default_bootstrap_jobs(world::WorldHost& host, kle::AudioEngine& audio) {
    BootstrapJobs jobs;
    jobs.static_data = [&world = host.world] { return build_world_static_data(world); };
    jobs.audio_banks = [&audio] { return audio.finish_loading_banks(); };
    return jobs;
}

kla::KlaResult<BootstrapOutput> script_bootstrap(world::WorldHost& host, const app::Config& config,
                                                 BootstrapJobs jobs) {
    vm::Context& cx = host.cx;
    const kla::AssetDatabase& db = host.world.assets;

    // The chunks: the generated run configuration first, then every script file. A script file
    // that could not be read as text ends start-up here.
    if (std::optional<anvil::util::ErrorReport> refused = refused_script_files(db))
        return unexpected(std::move(*refused));
    auto sources = std::make_shared<const ScriptSources>(collect_script_chunks(db, config));
    const std::vector<ScriptChunk>& chunks = sources->chunks();

    // The magic enums, from the tunable values.
    auto magic_asset = magic_enums_asset(db);
    if (!magic_asset) return unexpected(std::move(magic_asset).error());
    const NoTunableValues no_values;
    const std::shared_ptr<fiddle::FiddleValues>& tunable = host.world.game_data->tunable_values;
    const host::TunableValues& values = tunable ? static_cast<const host::TunableValues&>(*tunable) : no_values;
    std::vector<host::MagicEnum> magic_enums = host::build_magic_enums((*magic_asset)->enums_to_generate, values);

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
    host::define_magic_enums(std::move(magic_enums), table);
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
        host::set_enum_to_string_data(host::build_enum_to_string_data(surveyed->enums, (*magic_asset)->names));
    }

    // The global set.
    std::vector<runner::api::AssetName> names;
    names.reserve(host.world.files_by_name.size());
    for (const auto& [name, id] : host.world.files_by_name.entries())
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

kla::KlaResult<BootstrapOutput> bootstrap_on_scoped_threads(world::WorldHost& host, const app::Config& config,
                                                            kle::AudioEngine& audio) {
    return script_bootstrap(host, config, default_bootstrap_jobs(host, audio));
}

}  // namespace velmora::startup
