/*
 * Names the four ways registering a meta path and id can fail, each with a readable message and
 * the enumerator's own name.
 */
#pragma once
// The error of registering an asset's meta path and id in the database.

#include <cstdint>
#include <string_view>

namespace kiln::kla {

// The values are given explicitly and fit in one byte.
enum class AssetPathErr : std::uint8_t {
    PathOutsideAssetsDirectory = 0,
    AssetAlreadyExists = 1,
    PathAlreadyExists = 2,
    InvalidPathComponent = 3,
};

constexpr std::string_view message(AssetPathErr e) {
    switch (e) {
        case AssetPathErr::PathOutsideAssetsDirectory: return "the path wasn't descended from the root directory";
        case AssetPathErr::AssetAlreadyExists: return "an asset of that id already existed";
        case AssetPathErr::PathAlreadyExists: return "a path of that name already existed";
        case AssetPathErr::InvalidPathComponent: return "path contained `..`, which it should not have";
    }
    // Reached only for a value cast from a number outside the four enumerators; both functions
    // then give an empty view.
    return "";
}

constexpr std::string_view debug_name(AssetPathErr e) {
    switch (e) {
        case AssetPathErr::PathOutsideAssetsDirectory: return "PathOutsideAssetsDirectory";
        case AssetPathErr::AssetAlreadyExists: return "AssetAlreadyExists";
        case AssetPathErr::PathAlreadyExists: return "PathAlreadyExists";
        case AssetPathErr::InvalidPathComponent: return "InvalidPathComponent";
    }
    return "";
}

}  // namespace kiln::kla
