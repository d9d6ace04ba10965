#pragma once
// The `hyperpath` module: scripts size, fill and search the World's local grid, and ask the
// World's route finder for routes across rooms.

#include <span>
#include <string>
#include <string_view>

#include "hyperpath/pathfind_err.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::hyperpath {

// A pathfinding failure as a script error: its text is the failure's text, its debug text the
// variant's name.
struct PathfindError {
    static constexpr std::string_view kind_name = "PathfindErr";
    ::hyperpath::PathfindErr err = ::hyperpath::PathfindErr::NoAvailablePath;
    void display(std::string& out) const { out += ::hyperpath::pathfind_err_text(err); }
    void debug(std::string& out) const { out += ::hyperpath::pathfind_err_name(err); }
};

// The builtins of the module, in registration order.
std::span<const BuiltinRow> hyperpath_builtins();

}  // namespace velmora::runner::api::hyperpath
