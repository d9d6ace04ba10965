#pragma once
// The script chunks of a start: a generated chunk carrying the run configuration as `#macro` lines,
// then one chunk per script file of every `Gml` asset. The chunk texts stay in memory after the
// compile, for the context lines of script frames in crash reports.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anvil/util/error_report.hpp"
#include "velmora/app/crash_report.hpp"

namespace kiln::kla {
class AssetDatabase;
}

namespace velmora::app {
struct Config;
}

namespace velmora::startup {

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
std::vector<ScriptChunk> collect_script_chunks(const kiln::kla::AssetDatabase& db, const app::Config& config);

// The script files of every `Gml` asset that are not UTF-8 text, one line each with the file and
// the line and column of the first bad byte, as a start-up error; none when every file was read.
std::optional<anvil::util::ErrorReport> refused_script_files(const kiln::kla::AssetDatabase& db);

// The chunk texts by name, for the context lines of script frames in crash reports.
class ScriptSources final : public app::ScriptSourceProvider {
public:
    explicit ScriptSources(std::vector<ScriptChunk> chunks) : chunks_(std::move(chunks)) {}
    const std::string* script_source(std::string_view chunk_name) const override;
    const std::vector<ScriptChunk>& chunks() const { return chunks_; }

private:
    std::vector<ScriptChunk> chunks_;
};

}  // namespace velmora::startup
