#pragma once
// Asset sources: where the database gets its files from. A source creates the empty database with
// its root, lists the parsed meta file of every asset, reads one meta file on request, and hands
// out readers through which load callbacks (and later other threads) read data files by path.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/file_size_limits.hpp"
#include "kiln/kla/kla_result.hpp"
#include "kiln/kla/load_flags.hpp"
#include "kiln/kla/meta_file.hpp"
#include "kiln/kla/meta_path.hpp"

namespace kiln::kla {

using Bytes = std::vector<std::uint8_t>;

// Reads whole files of one source by path. Safe to use from several threads at once; a reader may
// outlive the source it came from.
class BinaryReader {
public:
    virtual ~BinaryReader() = default;
    virtual std::type_index type_id() const = 0;
    // The file at `path`. One of more than `max_size` bytes is refused, by the folder and the
    // archive before any of it is read, naming the file and the limit (`file_size_limits.hpp`).
    virtual KlaResult<Bytes> read(std::string_view path, std::uint64_t max_size) const = 0;
    KlaResult<Bytes> read(std::string_view path) const { return read(path, kMaxDataFileSize); }
};

// One meta file as a source delivers it.
struct MetaPathData {
    MetaPath meta_path;
    MetaProperties meta;
    std::string text;  // kept for the kind's own read of `asset_properties`
};

// A meta file that was left out of the database, and why (one line, with the TOML reader's line
// and column where it gave them).
struct LeftOutMeta {
    std::string meta_path;
    std::string reason;
    std::optional<AssetId> id;  // when its meta file was read
};

class AssetDatabase;

class AssetLoader {
public:
    virtual ~AssetLoader() = default;
    virtual std::type_index type_id() const = 0;
    // An empty database rooted where this source's meta paths lie.
    virtual AssetDatabase create_database(LoadFlags flags) const = 0;
    // Every readable meta file, in the source's order. A broken one is left out with a WARN naming
    // it and the reason; the sources keep those for `left_out_metas`.
    virtual std::vector<MetaPathData> load_metas() const = 0;
    // The meta files the last `load_metas` left out, in the source's order.
    virtual std::vector<LeftOutMeta> left_out_metas() const { return {}; }
    virtual KlaResult<MetaPathData> load_meta_path_data(MetaPath meta_path) const = 0;
    virtual std::unique_ptr<BinaryReader> binary_reader() const = 0;
};

// The sources' common end of `load_metas`: of the attempts by listing position (none: not a meta
// path), the meta files read, in order; each failure is logged at WARN ("left out the meta file
// `x`: line 3, column 7: ...") and recorded in `left_out`.
std::vector<MetaPathData> keep_read_metas(const std::vector<std::string>& paths,
                                          std::vector<std::optional<KlaResult<MetaPathData>>>& attempts,
                                          std::vector<LeftOutMeta>& left_out);

// What a load callback reads its data files through. `read_files` is present only when the
// database keeps source files; every successful read appends its path.
struct DataFileContext {
    const BinaryReader& reader;
    const MetaPath& meta_path;
    std::optional<std::vector<std::string>> read_files;

    DataFileContext(const BinaryReader& r, const MetaPath& m, bool keep_read_files)
        : reader(r), meta_path(m), read_files(keep_read_files ? std::optional<std::vector<std::string>>(std::in_place)
                                                              : std::nullopt) {}

    // The file's bytes, or the reader's error under "path is `{}`".
    KlaResult<Bytes> read(std::string_view path, std::uint64_t max_size = kMaxDataFileSize);
    // The list of files read so far (empty when none are kept).
    std::vector<std::string> take_read_files() { return read_files ? std::move(*read_files) : std::vector<std::string>{}; }
};

// The data file beside the meta file with extension `ext`, of at most `max_size` bytes.
KlaResult<Bytes> read_data_file(DataFileContext& context, std::string_view ext,
                                std::uint64_t max_size = kMaxDataFileSize);
// The same, required to be UTF-8.
KlaResult<std::string> read_data_file_with_ext(DataFileContext& context, std::string_view ext,
                                               std::uint64_t max_size = kMaxDataFileSize);
// The file at `path`, required to be UTF-8.
KlaResult<std::string> read_data_file_utf8(DataFileContext& context, std::string_view path,
                                           std::uint64_t max_size = kMaxDataFileSize);

}  // namespace kiln::kla
