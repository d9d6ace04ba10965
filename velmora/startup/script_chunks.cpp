/*
 * Assembles the script chunks for the compile and reports the script files that were not read as
 * text. The synthetic config chunk always comes first, followed by the files of every Gml asset.
 * ScriptSources keeps those same chunks afterwards and serves their text by name.
 */
#include "velmora/startup/script_chunks.hpp"

#include <fmt/format.h>

#include "kiln/kla/asset_database.hpp"
#include "velmora/app/cli.hpp"
#include "velmora/assets/folder_kinds.hpp"

namespace velmora::startup {

namespace kla = kiln::kla;

namespace {

const char* flag(bool on) { return on ? "true" : "false"; }

}  // namespace

std::string synthetic_config_macros(const app::Config& config) {
    std::string out;
    out += '\n';
    out += "// This is a synthetic file of GML config macros, created on bootup based on the [`Config`]\n";
    out += "// passed in as a CLI command or inferred when none is given.\n";
    out += fmt::format("#macro DEBUG_TOOLS {}\n", flag(config.debug_tools));
    out += fmt::format("#macro DEBUG_ASSERTIONS {}\n", flag(config.debug_assertions));
    out += fmt::format("#macro ALL_LANGUAGES {}\n", flag(config.all_languages));
    // These two macros are always true, unlike the others, which follow the config.
    out += "#macro RUN_TATTLETALE true\n";
    out += "#macro OPEN_FULLSCREEN true\n";
    out += fmt::format("#macro AUTO_START \"{}\"\n", app::member_name(config.auto_start));
    return out;
}

std::vector<ScriptChunk> collect_script_chunks(const kla::AssetDatabase& db, const app::Config& config) {
    std::vector<ScriptChunk> chunks;
    chunks.push_back({std::string(kSyntheticChunkName), synthetic_config_macros(config)});
    db.container<assets::Gml>().for_each([&](const kla::AssetEntry<assets::Gml>& entry) {
        // An asset with no file list adds no chunks.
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
    // The refused files are joined one per line into a single report, in container order.
    return anvil::util::ErrorReport(fmt::format("{}", fmt::join(refused, "\n")));
}

const std::string* ScriptSources::script_source(std::string_view chunk_name) const {
    // A linear search where the first match wins: with duplicate chunk names the earlier chunk's
    // text is returned, and an unknown name gives null.
    for (const ScriptChunk& c : chunks_)
        if (c.name == chunk_name) return &c.text;
    return nullptr;
}

}  // namespace velmora::startup
