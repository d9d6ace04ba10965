/*
 * Maps each search error to its display text and to its member name, with one case for each of the
 * four members.
 */
#include "hyperpath/pathfind_err.hpp"

namespace hyperpath {

std::string_view pathfind_err_text(PathfindErr err) {
    switch (err) {
        case PathfindErr::NoAvailablePath: return "No path could be constructed to that destination";
        case PathfindErr::InvalidEndUnit: return "Attempted to path to an inaccessible position";
        case PathfindErr::OutOfBounds: return "Attempted to path out of bounds";
        case PathfindErr::UnknownPoint: return "non-pathfinding (ie, a cutscene) point given";
    }
    // Reached only for a value outside the four members, such as one cast from an out-of-range
    // integer.
    return "unknown pathfinding error";
}

std::string_view pathfind_err_name(PathfindErr err) {
    switch (err) {
        case PathfindErr::NoAvailablePath: return "NoAvailablePath";
        case PathfindErr::InvalidEndUnit: return "InvalidEndUnit";
        case PathfindErr::OutOfBounds: return "OutOfBounds";
        case PathfindErr::UnknownPoint: return "UnknownPoint";
    }
    // The name counterpart of the fallback text above.
    return "Unknown";
}

}  // namespace hyperpath
