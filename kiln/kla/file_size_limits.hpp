#pragma once
// How large a file of each kind may be when it is read whole, by what it holds. Each limit is
// checked against the size the file (or archive entry) has before any of it is read, so a file
// over its limit costs nothing and is refused naming the file and the limit. Each lies far above
// what real content of its kind needs, and far below what makes a start-up take seconds and
// gigabytes: the readers of text hold trees of several times the text while they parse.

#include <cstdint>

namespace kiln::kla {

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Meta files and the other TOML files (Kiln.toml, the tunable values): a meta file is a few
// hundred bytes, a table of tunable values some KiB.
inline constexpr std::uint64_t kMaxTomlFileSize = 16 * kMiB;

// Scripts, zell files and dialogue sources: text for the compilers. The largest hand-written or
// generated source of a game runs to a few MiB.
inline constexpr std::uint64_t kMaxSourceFileSize = 32 * kMiB;

// Tiled maps, tilesets and templates: XML, whose layers written as CSV take up to 11 bytes a
// cell; a map of 1,000 × 1,000 cells in five layers stays below this.
inline constexpr std::uint64_t kMaxTiledFileSize = 64 * kMiB;

// Data files read as JSON: the document the static data is built from holds a 40-byte value for
// every number in it, up to 20 times the text ("[0,0,...]"), so a few hundred MiB of JSON would
// already need gigabytes.
inline constexpr std::uint64_t kMaxJsonDataFileSize = 64 * kMiB;

// Everything else read whole: binary data files, images, audio banks and fonts, held as they are
// (an image decodes to at most its pixel limit, whatever the file's size).
inline constexpr std::uint64_t kMaxDataFileSize = std::uint64_t{1} << 31;

}  // namespace kiln::kla
