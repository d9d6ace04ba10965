#pragma once
// How large a file of each kind may be when it is read whole, by what it holds. Each limit is
// checked against the size the file (or archive entry) has before any of it is read, so a file
// over its limit costs nothing and is refused naming the file and the limit. Each lies far above
// what real content of its kind needs. A limit bounds what one file can cost; it does not make a
// file at the limit cheap. The readers of text hold trees of up to some hundred times the text
// while they parse, so the densest text a limit lets through (a number, call or statement every
// few bytes) takes seconds and gigabytes to read. What that costs is given at each limit: one
// file read on one thread of the optimised build, the time and the process's peak memory, both
// growing about in step with the file's size.

#include <cstdint>

namespace kiln::kla {

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Meta files and the other TOML files (Kiln.toml, the tunable values): a meta file is a few
// hundred bytes, a table of tunable values some KiB. At the limit, an array of zeros or a key on
// every line reads in about 1.5 s and up to 1 GiB.
inline constexpr std::uint64_t kMaxTomlFileSize = 16 * kMiB;

// Scripts, zell files and dialogue sources: text for the compilers. The largest hand-written or
// generated source of a game runs to a few MiB. At the limit, a script of typical code compiles
// in about 13 s and 2.2 GiB, and one of a call on every line ("f(0);") in about 45 s and 8.4 GiB;
// a zell file of an assignment on every line reads in about 13 s and 7.7 GiB; a dialogue source
// of an array of zeros takes about 2 s and 1.1 GiB to read before its compile.
inline constexpr std::uint64_t kMaxSourceFileSize = 32 * kMiB;

// Tiled maps, tilesets and templates: XML, whose layers written as CSV take up to 11 bytes a
// cell; a map of 1,000 × 1,000 cells in five layers stays below this. At the limit, two layers of
// the most cells a layer may hold read in under a second and about 330 MiB, a layer of tile
// objects in about 2 s and 1 GiB.
inline constexpr std::uint64_t kMaxTiledFileSize = 64 * kMiB;

// Data files read as JSON: the document the static data is built from holds a 40-byte value for
// every number in it, up to 20 times the text ("[0,0,...]"), and more while it is built. At the
// limit, such an array reads in about 4 s and 2.6 GiB.
inline constexpr std::uint64_t kMaxJsonDataFileSize = 64 * kMiB;

// Everything else read whole: binary data files, images, audio banks and fonts, held as they are
// (an image decodes to at most its pixel limit, whatever the file's size).
inline constexpr std::uint64_t kMaxDataFileSize = std::uint64_t{1} << 31;

}  // namespace kiln::kla
