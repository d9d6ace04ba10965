/*
 * Declares one function per builtin module, each returning that module's rows as a span of
 * `BuiltinRow`, and defines none of them. Each declaration sits in its module's namespace, and the
 * module's own source supplies the body. Registration can therefore reach every table through this
 * one header. Most modules expose a single `<name>_builtins` table; the two exceptions are marked
 * below.
 */
#pragma once
// Every builtin module's table, declared once for registration (`register_builtins.cpp`), which
// needs none of the modules' own types. Each module's source includes this beside its own header,
// so a table declared differently here and there does not compile.

#include <span>

#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api {

namespace lifetime { std::span<const BuiltinRow> lifetime_builtins(); }
namespace camera { std::span<const BuiltinRow> camera_builtins(); }
namespace room { std::span<const BuiltinRow> room_builtins(); }
namespace format { std::span<const BuiltinRow> format_builtins(); }
namespace tattletale { std::span<const BuiltinRow> tattletale_builtins(); }
namespace text { std::span<const BuiltinRow> text_builtins(); }
namespace assert { std::span<const BuiltinRow> assert_builtins(); }
// `root_builtins` sits directly in `velmora::runner::api` rather than in a nested namespace of its
// own, so it is named without a module qualifier.
std::span<const BuiltinRow> root_builtins();
namespace asset { std::span<const BuiltinRow> asset_builtins(); }
namespace cli { std::span<const BuiltinRow> cli_builtins(); }
namespace os {
// The `os` module splits its rows over two tables, `os_builtins` and `os_late_builtins`; each
// needs its own definition in the module's source, or any use of the missing one fails to link.
std::span<const BuiltinRow> os_builtins();
std::span<const BuiltinRow> os_late_builtins();
}  // namespace os
namespace checksum { std::span<const BuiltinRow> checksum_builtins(); }
namespace object { std::span<const BuiltinRow> object_builtins(); }
namespace collision { std::span<const BuiltinRow> collision_builtins(); }
namespace drawing { std::span<const BuiltinRow> drawing_builtins(); }
namespace surface { std::span<const BuiltinRow> surface_builtins(); }
namespace gpu { std::span<const BuiltinRow> gpu_builtins(); }
namespace display { std::span<const BuiltinRow> display_builtins(); }
namespace core { std::span<const BuiltinRow> core_builtins(); }
namespace json { std::span<const BuiltinRow> json_builtins(); }
namespace audio { std::span<const BuiltinRow> audio_builtins(); }
namespace layers { std::span<const BuiltinRow> layers_builtins(); }
namespace window { std::span<const BuiltinRow> window_builtins(); }
namespace tile { std::span<const BuiltinRow> tile_builtins(); }
namespace perlin { std::span<const BuiltinRow> perlin_builtins(); }
namespace poisson { std::span<const BuiltinRow> poisson_builtins(); }
namespace data_array { std::span<const BuiltinRow> data_array_builtins(); }
namespace vault { std::span<const BuiltinRow> vault_builtins(); }
namespace t2 { std::span<const BuiltinRow> t2_builtins(); }
namespace hyperpath { std::span<const BuiltinRow> hyperpath_builtins(); }
namespace room_data { std::span<const BuiltinRow> room_data_builtins(); }
namespace local { std::span<const BuiltinRow> local_builtins(); }
namespace dungeon { std::span<const BuiltinRow> dungeon_builtins(); }
namespace trellis_points { std::span<const BuiltinRow> trellis_points_builtins(); }
namespace fiddle { std::span<const BuiltinRow> fiddle_builtins(); }
namespace map_hubs { std::span<const BuiltinRow> map_hubs_builtins(); }
namespace steam { std::span<const BuiltinRow> steam_builtins(); }
namespace profile { std::span<const BuiltinRow> profile_builtins(); }
namespace shadows { std::span<const BuiltinRow> shadows_builtins(); }

}  // namespace velmora::runner::api
