/*
 * Builds the set of names scripts can see. register_builtins creates a MagicSet, and register_all
 * fills it in a fixed order: the standard library, each module table in kModules order, one
 * constant per data-file asset name, platform and game constants, colours, asset kinds, input
 * constants, comparison and blend enumerants, and last the enum conversion functions. Each step
 * stops at the first name already present with DuplicateMagicName, and the remaining steps are
 * skipped. Registering a name twice therefore fails at the later registration. The set is returned
 * only when every step succeeds.
 */
#include "velmora/runner/api/register_builtins.hpp"

#include <array>

#include "anvil/stdlib/library.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/runner/api/builtin_tables.hpp"
#include "velmora/runner/api/input.hpp"
#include "velmora/host/enum_to_string_data.hpp"

namespace velmora::runner::api {

namespace {

// The modules in registration order (a new module adds one line here and its table's declaration
// to builtin_tables.hpp), which is:
// lifetime, camera, room, format, tattletale, text, assert, the api root (`asset_to_string`),
// asset, input, cli, os (all but `current_time`), checksum, object, collision, drawing, surface,
// gpu, display, core, json, audio, layers, window, tile, perlin, poisson, data_array, vault, t2,
// hyperpath, room_data, local, dungeon, trellis_points, fiddle, map_hubs, steam, profile, then
// `current_time` of os on its own, then shadows.
const ApiModule kModules[] = {
    {"lifetime", lifetime::lifetime_builtins()},
    {"camera", camera::camera_builtins()},
    {"room", room::room_builtins()},
    {"format", format::format_builtins()},
    {"tattletale", tattletale::tattletale_builtins()},
    {"text", text::text_builtins()},
    {"assert", assert::assert_builtins()},
    {"api", root_builtins()},
    {"asset", asset::asset_builtins()},
    {"input", input::input_builtins()},
    {"cli", cli::cli_builtins()},
    {"os", os::os_builtins()},
    {"checksum", checksum::checksum_builtins()},
    {"object", object::object_builtins()},
    {"collision", collision::collision_builtins()},
    {"drawing", drawing::drawing_builtins()},
    {"surface", surface::surface_builtins()},
    {"gpu", gpu::gpu_builtins()},
    {"display", display::display_builtins()},
    {"core", core::core_builtins()},
    {"json", json::json_builtins()},
    {"audio", audio::audio_builtins()},
    {"layers", layers::layers_builtins()},
    {"window", window::window_builtins()},
    {"tile", tile::tile_builtins()},
    {"perlin", perlin::perlin_builtins()},
    {"poisson", poisson::poisson_builtins()},
    {"data_array", data_array::data_array_builtins()},
    {"vault", vault::vault_builtins()},
    {"t2", t2::t2_builtins()},
    {"hyperpath", hyperpath::hyperpath_builtins()},
    {"room_data", room_data::room_data_builtins()},
    {"local", local::local_builtins()},
    {"dungeon", dungeon::dungeon_builtins()},
    {"trellis_points", trellis_points::trellis_points_builtins()},
    {"fiddle", fiddle::fiddle_builtins()},
    {"map_hubs", map_hubs::map_hubs_builtins()},
    {"steam", steam::steam_builtins()},
    {"profile", profile::profile_builtins()},
    {"os", os::os_late_builtins()},  // `current_time`
    {"shadows", shadows::shadows_builtins()},
};

// A script-visible integer constant: its name and its value.
struct NamedInteger {
    std::string_view name;
    int64_t value;
};

// 24-bit colours, red in the low byte.
constexpr NamedInteger kColours[] = {
    {"c_red", 255},         {"c_green", 65280},        {"c_blue", 16711680},
    {"c_white", 16777215},  {"c_black", 0},            {"c_teal", 16776960},
    {"c_fuchsia", 16711935}, {"c_yellow", 65535},      {"c_orange", 4235519},
};

constexpr NamedInteger kAssetKinds[] = {{"asset_sprite", 0}, {"asset_room", 1}, {"asset_font", 2}};


// The OpenGL enumerants.
constexpr NamedInteger kCompareAndBlendConstants[] = {
    {"cmpfunc_never", 512}, {"cmpfunc_always", 519}, {"cmpfunc_less", 513}, {"cmpfunc_greater", 516},
    {"cmpfunc_lessequal", 515}, {"cmpfunc_greaterequal", 518}, {"cmpfunc_equal", 514},
    {"cmpfunc_notequal", 517},
    {"bm_zero", 0}, {"bm_one", 1}, {"bm_src_color", 768}, {"bm_inv_src_color", 769},
    {"bm_dest_color", 774}, {"bm_inv_dest_color", 775}, {"bm_src_alpha", 770}, {"bm_inv_src_alpha", 771},
    {"bm_dest_alpha", 772}, {"bm_inv_dest_alpha", 773},
};

// Stops at the first duplicate; constants of the list defined before it stay in the set.
Result<void, DuplicateMagicName> define_integers(Registration& r, std::span<const NamedInteger> constants) {
    for (const NamedInteger& c : constants) {
        if (auto d = define_integer_constant(r, c.name, c.value); !d) return unexpected(std::move(d).error());
    }
    return {};
}

// Interns the text in the context and registers the interned string as the constant's value.
Result<void, DuplicateMagicName> define_text(Registration& r, std::string_view name, std::string_view text) {
    auto d = define_string_constant(r, name, vm::intern_string(r.cx, text));
    if (!d) return unexpected(std::move(d).error());
    return {};
}

// The standard library's entries, as they stand: a name already present fails before any is added.
Result<void, DuplicateMagicName> merge_standard_library(Registration& r) {
    const vm::MagicSet& library = *anvil::stdlib::stdlib_library(r.cx);
    for (uint32_t i = 0; i < library.size(); ++i) {
        vm::String* name = library.name_at(i);
        if (r.set.find(name)) return unexpected(DuplicateMagicName(std::string(name->view())));
    }
    // Inserts each name and value in the library's own index order.
    for (uint32_t i = 0; i < library.size(); ++i) r.set.insert(r.cx, library.name_at(i), library.at(i));
    return {};
}

Result<void, DuplicateMagicName> register_all(Registration& r, std::span<const ApiModule> modules,
                                              std::span<const AssetName> files_by_name, std::string_view game_save_id) {
    // The standard library goes first, so a module builtin reusing one of its names fails when
    // that module's table is registered.
    ANVIL_TRY(merge_standard_library(r));
    for (const ApiModule& module : modules) ANVIL_TRY(register_builtin_table(r, module.rows));
    // Each data-file asset name becomes an integer constant holding its id. An asset named like an
    // earlier builtin fails here.
    for (const AssetName& asset : files_by_name)
        ANVIL_TRY(define_value_constant(r, asset.name, vm::Value::integer(asset.id)));

    ANVIL_TRY(define_integer_constant(r, "kle_white_pixel", -3));
    // os_type holds the same text as os_linux, so scripts comparing the two see a match.
    ANVIL_TRY(define_text(r, "os_type", "linux"));
    ANVIL_TRY(define_text(r, "os_windows", "windows"));
    ANVIL_TRY(define_text(r, "os_macosx", "macos"));
    ANVIL_TRY(define_text(r, "os_linux", "linux"));
    ANVIL_TRY(define_text(r, "os_switch", "switch"));
    ANVIL_TRY(define_text(r, "os_ps4", "ps4"));
    ANVIL_TRY(define_text(r, "os_ps5", "ps5"));
    ANVIL_TRY(define_text(r, "os_gdk", "gdk"));
    ANVIL_TRY(define_text(r, "os_xboxseriesxs", "xboxseriesx"));
    ANVIL_TRY(define_integer_constant(r, "room_speed", 60));
    ANVIL_TRY(define_text(r, "game_save_id", game_save_id));
    ANVIL_TRY(define_integers(r, kColours));
    ANVIL_TRY(define_integers(r, kAssetKinds));

    // Each input constant's value is computed by value() at registration time.
    for (const input::InputConstant& c : input::kInputConstants) ANVIL_TRY(define_integer_constant(r, c.name, c.value()));
    ANVIL_TRY(define_integers(r, kCompareAndBlendConstants));
    // The enum conversion functions come last, and their result is the result of the whole
    // registration.
    return register_enum_conversion_functions(r);
}

}  // namespace

// The standard module list, which the two-argument register_builtins uses.
std::span<const ApiModule> builtin_modules() { return kModules; }

Result<vm::MagicSet*, DuplicateMagicName> register_builtins(vm::Context& cx, std::span<const ApiModule> modules,
                                                           std::span<const AssetName> files_by_name,
                                                           std::string_view game_save_id) {
    vm::MagicSet* set = vm::MagicSet::create(cx);
    Registration r{cx, *set};
    // On failure only the error is returned, so the caller never receives a partly filled set.
    if (auto done = register_all(r, modules, files_by_name, game_save_id); !done) {
        return unexpected(std::move(done).error());
    }
    return set;
}

// Registers the standard kModules list.
Result<vm::MagicSet*, DuplicateMagicName> register_builtins(vm::Context& cx, std::span<const AssetName> files_by_name,
                                                           std::string_view game_save_id) {
    return register_builtins(cx, builtin_modules(), files_by_name, game_save_id);
}

}  // namespace velmora::runner::api
