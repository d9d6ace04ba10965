#pragma once
// The files of a folder kind: every file below the meta file's folder whose path ends in one of
// the kind's suffixes, read as text, from the archive or from the asset folder alike.
//
// The suffix test runs on the whole path, not on an extension: "gml" also takes "notgml", "toml"
// takes every meta file below the folder (the asset's own included), and "s.toml" takes any TOML
// file whose stem ends in "s". In the archive the folder matches whole components only
// ("gml" holds "gml/a.gml", not "gml2/c.gml"); a meta file at the archive's root lists the whole
// archive. In the asset folder no link is followed and none that leads out of the folder is read.
//
// A file that matches but cannot be read, or is larger than `max_size` bytes (refused unread), is
// left out with a WARN naming it and why. One that is not UTF-8 is left out too, described as
// "`gml/a.gml` is not UTF-8 text: line 3, column 7: invalid utf-8 sequence of 1 bytes from index
// 59": into `not_text` when the caller gives that list (to refuse such files), else in a WARN.
// With the context's list of read files present, a path is recorded once its bytes were read. The
// result is sorted by path, component by component, stably.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/kla/asset_loader.hpp"
#include "velmora/assets/source_file.hpp"

namespace velmora::assets {

kiln::kla::KlaResult<SourceFiles> list_kind_files(kiln::kla::DataFileContext& context,
                                                  std::span<const std::string_view> suffixes, std::uint64_t max_size,
                                                  std::vector<std::string>* not_text = nullptr);

// Whether `a` sorts before `b` comparing "/"-separated components as bytes; a path whose
// components begin another's comes first ("x/a.b" before "x.a").
bool path_components_less(std::string_view a, std::string_view b);

// Sorts by path with `path_components_less`, keeping the order of equal paths.
void sort_source_files(SourceFiles& files);

}  // namespace velmora::assets
