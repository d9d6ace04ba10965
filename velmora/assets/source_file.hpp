#pragma once
// One file of a folder kind (`Gml`, `Fiddle`, `T2`): the path under which the asset source lists
// it and its contents, which are valid UTF-8.

#include <string>
#include <vector>

namespace velmora::assets {

struct SourceFile {
    std::string path;
    std::string text;
    bool operator==(const SourceFile&) const = default;
};

using SourceFiles = std::vector<SourceFile>;

}  // namespace velmora::assets
