#pragma once
// MetaPath: the path of an asset's meta file, "<name>.meta.toml", checked once at creation.
// Everything else about an asset's files is derived from it: the asset name and the paths of
// the data files that lie beside the meta file and share its name.
//
// Paths are UTF-8 text with "/" as the separator; trailing separators are ignored and "."
// components after the first do not count.

#include <string>
#include <string_view>

#include "anvil/util/result.hpp"

namespace kiln::kla {

struct MetaPathErr {
    bool operator==(const MetaPathErr&) const = default;
    static constexpr std::string_view debug() { return "MetaPathErr"; }
};

class MetaPath {
public:
    // The path as given, when its file name is "X.meta.toml" with X not empty.
    static anvil::Result<MetaPath, MetaPathErr> make(std::string path);

    const std::string& path() const { return path_; }
    // X: the file name without ".meta.toml".
    std::string_view asset_name() const;
    // The sibling file named after the asset with extension `ext` ("png", "strings.bank"). The
    // asset name's own last dotted part is replaced: "fx/big.boom.meta.toml" gives "fx/big.png".
    std::string data_path(std::string_view ext) const;
    // MetaPath("tiled/rooms/Setup/rm_menu.meta.toml")
    std::string debug() const;

    bool operator==(const MetaPath&) const = default;

private:
    explicit MetaPath(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// Path pieces as the platform's path rules see them.
namespace path_text {

// The last component, or empty when there is none ("", "/", "..", ".").
std::string_view file_name(std::string_view path);
// Splits a file name at its last dot: ".foo" and ".." have no extension; "foo." has an empty one.
struct StemAndExtension {
    std::string_view stem;
    std::string_view extension;
    bool has_extension = false;
};
StemAndExtension split_extension(std::string_view file_name);

}  // namespace path_text

}  // namespace kiln::kla
