/*
 * Gives load callbacks their reads of data files. `DataFileContext::read` forwards to the source's
 * reader, adds the path to any error, and records each path it read when paths are kept. The free
 * functions build on it to read the file beside a meta file or to require UTF-8 text.
 * `keep_read_metas` sorts a source's listing attempts into kept meta files and logged omissions.
 */
#include "kiln/kla/asset_loader.hpp"

#include <fmt/format.h>

#include "kiln/kla/asset_log.hpp"
#include "kiln/kla/text_forms.hpp"

namespace kiln::kla {

KlaResult<Bytes> DataFileContext::read(std::string_view path, std::uint64_t max_size) {
    auto bytes = reader.read(path, max_size);
    // On failure the path is added as context and nothing is recorded, so `read_files` lists only
    // files that were actually read.
    if (!bytes) return anvil::unexpected(std::move(bytes).error().context(fmt::format("path is `{}`", path)));
    if (read_files) read_files->emplace_back(path);
    return bytes;
}

KlaResult<Bytes> read_data_file(DataFileContext& context, std::string_view ext, std::uint64_t max_size) {
    return context.read(context.meta_path.data_path(ext), max_size);
}

namespace {

// Takes the read result whole, so a read error passes through unchanged; a UTF-8 failure reports
// the position `check_utf8` returned.
KlaResult<std::string> as_utf8(KlaResult<Bytes> bytes) {
    if (!bytes) return anvil::unexpected(std::move(bytes).error());
    std::string text(bytes->begin(), bytes->end());
    if (auto bad = check_utf8(text)) return anvil::unexpected(anvil::util::ErrorReport(utf8_error_text(text, *bad)));
    return text;
}

}  // namespace

std::vector<MetaPathData> keep_read_metas(const std::vector<std::string>& paths,
                                          std::vector<std::optional<KlaResult<MetaPathData>>>& attempts,
                                          std::vector<LeftOutMeta>& left_out) {
    std::vector<MetaPathData> out;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        // An empty slot is a listing entry that was not a meta path; it is neither kept nor
        // reported.
        if (!attempts[i]) continue;
        KlaResult<MetaPathData>& attempt = *attempts[i];
        if (attempt) {
            out.push_back(std::move(*attempt));
            continue;
        }
        // `paths` and `attempts` share indices, so `paths` must be at least as long as `attempts`.
        // The id stays empty because the meta file could not be read.
        LeftOutMeta left{paths[i], attempt.error().one_line(), std::nullopt};
        anvil::log_warn(asset_database_log(), "left out the meta file `{}`: {}", left.meta_path, left.reason);
        left_out.push_back(std::move(left));
    }
    return out;
}

KlaResult<std::string> read_data_file_with_ext(DataFileContext& context, std::string_view ext, std::uint64_t max_size) {
    return as_utf8(read_data_file(context, ext, max_size));
}

KlaResult<std::string> read_data_file_utf8(DataFileContext& context, std::string_view path, std::uint64_t max_size) {
    return as_utf8(context.read(path, max_size));
}

}  // namespace kiln::kla
