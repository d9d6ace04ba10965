#pragma once
// The error of a path search, shared by the grid search and the route finder. Scripts see it under
// the same name, with the same member values.

#include <cstdint>
#include <string_view>

namespace hyperpath {

enum class PathfindErr : std::uint32_t {
    NoAvailablePath = 0,
    InvalidEndUnit = 1,
    OutOfBounds = 2,
    UnknownPoint = 3,
};

inline constexpr std::uint32_t kPathfindErrCount = 4;

// The display text, which is also the message of a builtin failing with it.
std::string_view pathfind_err_text(PathfindErr err);
// The member name ("NoAvailablePath", ...).
std::string_view pathfind_err_name(PathfindErr err);

}  // namespace hyperpath
