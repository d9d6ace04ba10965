/*
 * Checks how register_builtins builds the global magic set from the host builtins of
 * builtin_modules(), read-only constants, asset names and generated enum conversion functions,
 * placed after the standard library's entries. kNativePaths pins the full registration order, and
 * module_of maps each path to its module so the order test can drop modules that builtin_modules()
 * does not provide. The fixture clears the enum-to-string data before each test, so conversion
 * functions exist only where a test installs them. build turns a failed registration into its
 * message text, and every name clash between assets, constants, builtins and generated functions
 * must fail start-up.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "anvil/stdlib/library.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/runner/api/register_builtins.hpp"
#include "velmora/host/enum_to_string_data.hpp"
#include "velmora/host/testing/host_scripts.hpp"

using namespace velmora::host;
using namespace velmora::runner::api;
using velmora::host::testing::HostScripts;

namespace {

// Every host builtin's native path, in registration order.
const char* const kNativePaths[] = {
    "velmora::runner::api::lifetime::game_end",
    "velmora::runner::api::lifetime::exception_state",
    "velmora::runner::api::lifetime::frame_finish",
    "velmora::runner::api::camera::camera_set_view_size",
    "velmora::runner::api::camera::camera_set_view_pos",
    "velmora::runner::api::camera::camera_get_view_size",
    "velmora::runner::api::camera::camera_get_view_pos",
    "velmora::runner::api::camera::draw_camera_set_view_size",
    "velmora::runner::api::camera::draw_camera_set_view_pos",
    "velmora::runner::api::camera::draw_camera_get_view_size",
    "velmora::runner::api::camera::draw_camera_get_view_pos",
    "velmora::runner::api::room::room_goto",
    "velmora::runner::api::room::room_dimensions",
    "velmora::runner::api::room::room",
    "velmora::runner::api::room::room_width",
    "velmora::runner::api::room::room_height",
    "velmora::runner::api::format::format",
    "velmora::runner::api::format::fmt",
    "velmora::runner::api::format::provide_formatting_function",
    "velmora::runner::api::format::text_color_dim",
    "velmora::runner::api::format::text_color_logging",
    "velmora::runner::api::format::text_trim_callstack",
    "velmora::runner::api::format::format_value_by_enum_name",
    "velmora::runner::api::tattletale::tattletale_breadcrumb",
    "velmora::runner::api::tattletale::tattletale_report_error_without_panic",
    "velmora::runner::api::text::string_apply_newlines",
    "velmora::runner::api::text::string_width",
    "velmora::runner::api::text::string_height",
    "velmora::runner::api::text::draw_set_font",
    "velmora::runner::api::text::draw_set_halign",
    "velmora::runner::api::text::draw_set_valign",
    "velmora::runner::api::text::draw_text_with_color",
    "velmora::runner::api::assert::assert",
    "velmora::runner::api::assert::assert_eq",
    "velmora::runner::api::assert::assert_neq",
    "velmora::runner::api::assert::assert_defined",
    "velmora::runner::api::asset_to_string",
    "velmora::runner::api::asset::try_string_to_asset",
    "velmora::runner::api::asset::string_to_asset",
    "velmora::runner::api::asset::room_class",
    "velmora::runner::api::asset::asset_get_ids",
    "velmora::runner::api::asset::read_zell_file",
    "velmora::runner::api::asset::animation_to_shape",
    "velmora::runner::api::input::keyboard_check",
    "velmora::runner::api::input::keyboard_check_pressed",
    "velmora::runner::api::input::keyboard_check_released",
    "velmora::runner::api::input::mouse_check_button",
    "velmora::runner::api::input::mouse_check_button_pressed",
    "velmora::runner::api::input::mouse_check_button_released",
    "velmora::runner::api::input::mouse_wheel_up",
    "velmora::runner::api::input::mouse_wheel_down",
    "velmora::runner::api::input::gamepad_axis_value",
    "velmora::runner::api::input::gamepad_button_check",
    "velmora::runner::api::input::gamepad_button_check_pressed",
    "velmora::runner::api::input::gamepad_button_check_released",
    "velmora::runner::api::input::gamepad_set_vibration",
    "velmora::runner::api::input::gamepad_is_connected",
    "velmora::runner::api::input::gamepad_connected_count",
    "velmora::runner::api::input::gamepads_connected",
    "velmora::runner::api::input::device_mouse_x_to_gui",
    "velmora::runner::api::input::device_mouse_y_to_gui",
    "velmora::runner::api::input::start_text_input",
    "velmora::runner::api::input::stop_text_input",
    "velmora::runner::api::input::keyboard_string",
    "velmora::runner::api::input::keyboard_check_control_modifier",
    "velmora::runner::api::input::mouse_x",
    "velmora::runner::api::input::mouse_y",
    "velmora::runner::api::cli::cli_test_input",
    "velmora::runner::api::cli::cli_all_unlocks",
    "velmora::runner::api::cli::cli_story_mode",
    "velmora::runner::api::os::clipboard_get_text",
    "velmora::runner::api::os::clipboard_set_text",
    "velmora::runner::api::os::environment_get_variable",
    "velmora::runner::api::os::show_error",
    "velmora::runner::api::os::show_message",
    "velmora::runner::api::os::get_timer",
    "velmora::runner::api::os::file_exists",
    "velmora::runner::api::os::file_rename",
    "velmora::runner::api::os::file_copy",
    "velmora::runner::api::os::file_delete",
    "velmora::runner::api::os::filename_change_ext",
    "velmora::runner::api::os::filename_name",
    "velmora::runner::api::os::copy_upgrade_targets",
    "velmora::runner::api::os::get_test_suite_dump",
    "velmora::runner::api::os::clean_orphan_dumps",
    "velmora::runner::api::os::buffer_save",
    "velmora::runner::api::os::buffer_load",
    "velmora::runner::api::os::directory_exists",
    "velmora::runner::api::os::directory_collect",
    "velmora::runner::api::os::directory_destroy",
    "velmora::runner::api::os::directory_create",
    "velmora::runner::api::os::os_get_sha",
    "velmora::runner::api::os::os_get_version",
    "velmora::runner::api::checksum::checksum_assets_are_tampered",
    "velmora::runner::api::checksum::checksum_set_save_is_tampered",
    "velmora::runner::api::checksum::checksum_cli_is_utilized",
    "velmora::runner::api::object::object_create",
    "velmora::runner::api::object::object",
    "velmora::runner::api::object::object_get_name",
    "velmora::runner::api::object::object_event",
    "velmora::runner::api::object::object_reserve",
    "velmora::runner::api::object::event_inherit",
    "velmora::runner::api::object::event_overwrite",
    "velmora::runner::api::object::instance_exists",
    "velmora::runner::api::object::instance_number",
    "velmora::runner::api::object::instance_find",
    "velmora::runner::api::object::instance_singleton",
    "velmora::runner::api::object::instance_get_all",
    "velmora::runner::api::object::instance_create_depth",
    "velmora::runner::api::object::instance_create_layer",
    "velmora::runner::api::object::instance_activate_object",
    "velmora::runner::api::object::instance_deactivate_object",
    "velmora::runner::api::object::instance_activate_region",
    "velmora::runner::api::object::instances_of_object",
    "velmora::runner::api::object::instance_is_alive",
    "velmora::runner::api::object::instance_nearest",
    "velmora::runner::api::object::instance_set_full_time",
    "velmora::runner::api::object::instance_full_time",
    "velmora::runner::api::object::instance_destroy",
    "velmora::runner::api::object::instance_ids_compare_age",
    "velmora::runner::api::object::object_persists_on_room_change",
    "velmora::runner::api::collision::overlap_instance",
    "velmora::runner::api::collision::overlap_instance_any",
    "velmora::runner::api::collision::overlap_instance_list",
    "velmora::runner::api::collision::overlap_point",
    "velmora::runner::api::collision::overlap_point_list",
    "velmora::runner::api::collision::overlap_point_any",
    "velmora::runner::api::collision::distance_to_point",
    "velmora::runner::api::collision::distance_to_object",
    "velmora::runner::api::collision::collision_rectangle",
    "velmora::runner::api::collision::collision_circle",
    "velmora::runner::api::collision::collision_rectangle_list",
    "velmora::runner::api::collision::collision_circle_list",
    "velmora::runner::api::collision::shape_get_dimensions",
    "velmora::runner::api::collision::shape_get_offset",
    "velmora::runner::api::drawing::make_color_rgb",
    "velmora::runner::api::drawing::make_color_hsv",
    "velmora::runner::api::drawing::sprite_get_info",
    "velmora::runner::api::drawing::sprite_get_number",
    "velmora::runner::api::drawing::sprite_get_width",
    "velmora::runner::api::drawing::sprite_get_height",
    "velmora::runner::api::drawing::sprite_get_xoffset",
    "velmora::runner::api::drawing::sprite_get_yoffset",
    "velmora::runner::api::drawing::sprite_get_offset",
    "velmora::runner::api::drawing::draw_self",
    "velmora::runner::api::drawing::draw_sprite",
    "velmora::runner::api::drawing::draw_sprite_ext",
    "velmora::runner::api::drawing::draw_sprite_stretched_ext",
    "velmora::runner::api::drawing::draw_sprite_part",
    "velmora::runner::api::drawing::draw_tilemap",
    "velmora::runner::api::drawing::draw_tile",
    "velmora::runner::api::drawing::draw_to_screen",
    "velmora::runner::api::drawing::sprite_get_uvs",
    "velmora::runner::api::surface::surface_get_width",
    "velmora::runner::api::surface::surface_get_height",
    "velmora::runner::api::surface::surface_set_target",
    "velmora::runner::api::surface::draw_surface_ext",
    "velmora::runner::api::surface::surface_get_target",
    "velmora::runner::api::surface::surface_blit",
    "velmora::runner::api::surface::date_surface_compress",
    "velmora::runner::api::surface::date_surface_decompress",
    "velmora::runner::api::gpu::draw_clear_color",
    "velmora::runner::api::gpu::draw_clear_depth",
    "velmora::runner::api::gpu::draw_clear_stencil",
    "velmora::runner::api::gpu::gpu_set_depth_test",
    "velmora::runner::api::gpu::gpu_get_depth_test",
    "velmora::runner::api::gpu::gpu_get_depth_write",
    "velmora::runner::api::gpu::gpu_disable_depth_test",
    "velmora::runner::api::gpu::gpu_set_colorwriteenable",
    "velmora::runner::api::gpu::gpu_disable_stencil",
    "velmora::runner::api::gpu::gpu_set_stencil_operation",
    "velmora::runner::api::gpu::gpu_set_stencil_test",
    "velmora::runner::api::gpu::gpu_set_blendmode_ext",
    "velmora::runner::api::gpu::gpu_set_blendmode_ext_sepalpha",
    "velmora::runner::api::gpu::gpu_set_scissor",
    "velmora::runner::api::gpu::gpu_get_scissor",
    "velmora::runner::api::gpu::gpu_disable_scissor",
    "velmora::runner::api::gpu::gpu_set_depth",
    "velmora::runner::api::gpu::gpu_get_depth",
    "velmora::runner::api::gpu::gpu_disable_blending",
    "velmora::runner::api::gpu::shader",
    "velmora::runner::api::gpu::shader_set",
    "velmora::runner::api::gpu::shader_current",
    "velmora::runner::api::gpu::shader_set_texture",
    "velmora::runner::api::gpu::shader_set_uniform",
    "velmora::runner::api::gpu::shader_set_uniform_f",
    "velmora::runner::api::gpu::shader_set_uniform_f_array",
    "velmora::runner::api::gpu::gpu_set_srgb_blending",
    "velmora::runner::api::gpu::gpu_set_extra",
    "velmora::runner::api::gpu::gpu_stack_len",
    "velmora::runner::api::gpu::gpu_push_group",
    "velmora::runner::api::gpu::gpu_pop_group",
    "velmora::runner::api::display::display_set_vsync",
    "velmora::runner::api::display::display_get_vsync",
    "velmora::runner::api::display::display_get_width",
    "velmora::runner::api::display::display_get_height",
    "velmora::runner::api::core::color_get_red",
    "velmora::runner::api::core::color_get_green",
    "velmora::runner::api::core::color_get_blue",
    "velmora::runner::api::core::array_pos",
    "velmora::runner::api::core::array_last",
    "velmora::runner::api::core::ds_map_remove",
    "velmora::runner::api::core::string_alphanumeric_comparison",
    "velmora::runner::api::core::string_join_ext",
    "velmora::runner::api::core::date_current_datetime",
    "velmora::runner::api::core::dcos",
    "velmora::runner::api::core::dsin",
    "velmora::runner::api::core::lerp_color",
    "velmora::runner::api::core::string_split",
    "velmora::runner::api::core::array_is_empty",
    "velmora::runner::api::core::array_shuffle_mut",
    "velmora::runner::api::core::snap_frame_rate",
    "velmora::runner::api::core::__native_crash",
    "velmora::runner::api::json::json_stringify_pretty",
    "velmora::runner::api::json::json_stringify_handle_numbers",
    "velmora::runner::api::audio::tango_play",
    "velmora::runner::api::audio::tango_request_stop",
    "velmora::runner::api::audio::tango_force_stop",
    "velmora::runner::api::audio::tango_event_instance_status",
    "velmora::runner::api::audio::tango_update_instance_position",
    "velmora::runner::api::audio::tango_set_bus_volume",
    "velmora::runner::api::audio::tango_name_exists",
    "velmora::runner::api::audio::tango_listener_position",
    "velmora::runner::api::audio::tango_pause_all",
    "velmora::runner::api::audio::tango_set_global_parameter",
    "velmora::runner::api::audio::audio_asset_assert_exists",
    "velmora::runner::api::layers::layer_get_all",
    "velmora::runner::api::layers::layer_get_name",
    "velmora::runner::api::layers::layer_exists",
    "velmora::runner::api::layers::layer_get_id",
    "velmora::runner::api::layers::layer_set_visible",
    "velmora::runner::api::layers::layer_get_visible",
    "velmora::runner::api::layers::layer_activate",
    "velmora::runner::api::layers::layer_depth",
    "velmora::runner::api::layers::layer_asset_create_tiled",
    "velmora::runner::api::layers::layer_asset_get",
    "velmora::runner::api::layers::layer_asset_set_position",
    "velmora::runner::api::layers::layer_asset_set_blend",
    "velmora::runner::api::layers::layer_asset_destroy",
    "velmora::runner::api::layers::layer_get_all_assets",
    "velmora::runner::api::layers::layer_tilemap_get_id",
    "velmora::runner::api::layers::layer_contains_tilemap",
    "velmora::runner::api::layers::layer_get_depth",
    "velmora::runner::api::layers::background_set_color",
    "velmora::runner::api::layers::layer_destroy_instances",
    "velmora::runner::api::layers::layer_create",
    "velmora::runner::api::layers::layer_create_with_tilemap",
    "velmora::runner::api::layers::layer_destroy_assets",
    "velmora::runner::api::layers::layer_destroy",
    "velmora::runner::api::window::window_hide_cursor",
    "velmora::runner::api::window::window_set_cursor_sprite_ext",
    "velmora::runner::api::window::window_center",
    "velmora::runner::api::window::window_has_focus",
    "velmora::runner::api::window::window_has_mouse",
    "velmora::runner::api::window::window_enable_borderless_fullscreen",
    "velmora::runner::api::window::window_set_fullscreen",
    "velmora::runner::api::window::window_set_windowed",
    "velmora::runner::api::window::window_is_fullscreen",
    "velmora::runner::api::window::window_set_size",
    "velmora::runner::api::window::window_get_output_dimensions",
    "velmora::runner::api::window::window_get_output_width",
    "velmora::runner::api::window::window_get_output_height",
    "velmora::runner::api::window::window_sync",
    "velmora::runner::api::window::window_raise",
    "velmora::runner::api::tile::tilemap_tileset",
    "velmora::runner::api::tile::tilemap_get_tileset",
    "velmora::runner::api::tile::tilemap_get_x",
    "velmora::runner::api::tile::tilemap_get_y",
    "velmora::runner::api::tile::tilemap_set",
    "velmora::runner::api::tile::tilemap_set_extra_data",
    "velmora::runner::api::tile::tilemap_get",
    "velmora::runner::api::tile::tilemap_x",
    "velmora::runner::api::tile::tilemap_y",
    "velmora::runner::api::tile::tilemap_pos",
    "velmora::runner::api::perlin::perlin_generate_2d",
    "velmora::runner::api::perlin::perlin_1d_get",
    "velmora::runner::api::poisson::poisson_points",
    "velmora::runner::api::data_array::da_grid_create",
    "velmora::runner::api::data_array::da_grid_destroy",
    "velmora::runner::api::data_array::da_grid_width",
    "velmora::runner::api::data_array::da_grid_height",
    "velmora::runner::api::data_array::da_grid_get",
    "velmora::runner::api::data_array::da_grid_set",
    "velmora::runner::api::vault::vault_open_vault",
    "velmora::runner::api::vault::vault_mark_invalid",
    "velmora::runner::api::vault::vault_close_vault",
    "velmora::runner::api::vault::vault_close_all_vaults",
    "velmora::runner::api::vault::vault_create_empty_vault",
    "velmora::runner::api::vault::vault_overwrite_file",
    "velmora::runner::api::vault::vault_overwrite_farm_buffer",
    "velmora::runner::api::vault::vault_save_vault",
    "velmora::runner::api::vault::vault_validate",
    "velmora::runner::api::vault::vault_load_file",
    "velmora::runner::api::vault::vault_has_file",
    "velmora::runner::api::vault::vault_load_farm_buffer",
    "velmora::runner::api::vault::vault_assemble_vaults",
    "velmora::runner::api::t2::t2_begin_game",
    "velmora::runner::api::t2::t2_update",
    "velmora::runner::api::t2::t2_exact_gameplay_conversation",
    "velmora::runner::api::t2::t2_fuzzy_search",
    "velmora::runner::api::t2::t2_names",
    "velmora::runner::api::t2::t2_world_fact_names",
    "velmora::runner::api::t2::t2_write_world_fact",
    "velmora::runner::api::t2::t2_read_world_fact",
    "velmora::runner::api::t2::t2_schedule_end",
    "velmora::runner::api::t2::t2_request_schedule",
    "velmora::runner::api::t2::t2_schedule_start",
    "velmora::runner::api::t2::t2_schedule_will_execute",
    "velmora::runner::api::t2::t2_schedule_execute",
    "velmora::runner::api::t2::t2_schedule_current_action_has_arrived",
    "velmora::runner::api::t2::t2_tp_to_zone",
    "velmora::runner::api::t2::t2_request_conversation",
    "velmora::runner::api::t2::t2_conversation_is_group",
    "velmora::runner::api::t2::t2_npc_is_speaker_in_conversation",
    "velmora::runner::api::t2::t2_conversation_start",
    "velmora::runner::api::t2::t2_conversation_select_prompt",
    "velmora::runner::api::t2::t2_conversation_execute",
    "velmora::runner::api::t2::t2_conversation_requirement_count",
    "velmora::runner::api::t2::t2_conversation_end",
    "velmora::runner::api::t2::t2_schedule_name",
    "velmora::runner::api::t2::t2_schedule_reload",
    "velmora::runner::api::t2::t2_schedule_current_action",
    "velmora::runner::api::t2::t2_schedule_current_destination",
    "velmora::runner::api::t2::t2_schedule_execute_any",
    "velmora::runner::api::t2::t2_schedule_arrived_at_destination",
    "velmora::runner::api::t2::t2_schedule_serialize_expirator",
    "velmora::runner::api::t2::t2_schedule_deserialize_expirator",
    "velmora::runner::api::t2::t2_why",
    "velmora::runner::api::t2::t2_list_conversations",
    "velmora::runner::api::t2::t2_read_world",
    "velmora::runner::api::t2::t2_fallback_portrait",
    "velmora::runner::api::hyperpath::hyperpath_init_local_pathfinding",
    "velmora::runner::api::hyperpath::hyperpath_set_local_position_cost",
    "velmora::runner::api::hyperpath::hyperpath_set_local_position_is_taken",
    "velmora::runner::api::hyperpath::hyperpath_surround_taken_tiles_with_bad_tiles",
    "velmora::runner::api::hyperpath::hyperpath_calculate_map_path",
    "velmora::runner::api::hyperpath::hyperpath_calculate_local_path",
    "velmora::runner::api::hyperpath::hyperpath_local_position_is_taken",
    "velmora::runner::api::hyperpath::hyperpath_local_position_cost",
    "velmora::runner::api::room_data::room_data_initialize_grid",
    "velmora::runner::api::room_data::room_data_read_cell",
    "velmora::runner::api::room_data::tile_rule_to_tile_flag",
    "velmora::runner::api::room_data::room_data_layer_depth",
    "velmora::runner::api::room_data::room_data_initialize_post_init_flags",
    "velmora::runner::api::room_data::room_data_read_tile",
    "velmora::runner::api::room_data::room_data_read_tilemap",
    "velmora::runner::api::local::local_get_pronouns",
    "velmora::runner::api::local::local_get_default_pronouns",
    "velmora::runner::api::local::local_set_language",
    "velmora::runner::api::local::local_language",
    "velmora::runner::api::local::local_get",
    "velmora::runner::api::local::local_wrap",
    "velmora::runner::api::local::local_set_pronouns",
    "velmora::runner::api::local::local_get_all_languages",
    "velmora::runner::api::local::local_get_info",
    "velmora::runner::api::local::local_validate_macros",
    "velmora::runner::api::dungeon::parse_dungeon_room",
    "velmora::runner::api::trellis_points::trellis_points_all",
    "velmora::runner::api::trellis_points::trellis_point_find_by_name",
    "velmora::runner::api::trellis_points::trellis_point_find_by_position",
    "velmora::runner::api::fiddle::fiddle_contains",
    "velmora::runner::api::fiddle::fiddle_get",
    "velmora::runner::api::fiddle::fiddle_get_directory",
    "velmora::runner::api::map_hubs::map_hubs_in",
    "velmora::runner::api::steam::steam_on_deck",
    "velmora::runner::api::steam::steam_in_big_picture_mode",
    "velmora::runner::api::steam::steam_open_textbox",
    "velmora::runner::api::steam::steam_textbox_is_open",
    "velmora::runner::api::profile::profile_message",
    "velmora::runner::api::profile::profile_plot",
    "velmora::runner::api::profile::profile_span_start",
    "velmora::runner::api::profile::profile_span_stop",
    "velmora::runner::api::os::current_time",
    "velmora::runner::api::shadows::shadows_draw_shadow_collection",
    "velmora::runner::api::shadows::shadows_draw_grass_backing"
};

// The module of a native path: "drawing" for velmora::runner::api::drawing::draw_sprite, "api" for
// a builtin of the api module itself.
std::string module_of(std::string_view path) {
    // The prefix is skipped by its length, not compared, so a path must start with it; a string
    // shorter than the prefix would make substr throw std::out_of_range.
    std::string_view rest = path.substr(std::string_view("velmora::runner::api::").size());
    // The module is the text before the next "::": for velmora::runner::api::os::get_timer the
    // rest is os::get_timer, so the module is os.
    const size_t at = rest.find("::");
    // For velmora::runner::api::asset_to_string the rest is asset_to_string, find returns npos,
    // and the result is api.
    return at == std::string_view::npos ? "api" : std::string(rest.substr(0, at));
}

// A test stand-in for a module that has not landed, registered only where a test passes it.
namespace fake_drawing {
// An empty body is enough, because the row only needs a callable whose native path gives the
// script name draw_sprite.
void draw_sprite() {}
// call_builtin takes draw_sprite as a template argument, so the adapter is fixed at compile time
// and the row holds only its address.
const BuiltinRow kRows[] = {{"velmora::runner::api::drawing::draw_sprite", &call_builtin<&draw_sprite>}};
// A one-module list named drawing, passed to build in place of builtin_modules() so that a builtin
// called draw_sprite exists whether or not the real modules include it.
const ApiModule kModules[] = {{"drawing", kRows}};
}  // namespace fake_drawing

// Each test gets its own HostScripts context, so sets built in one test cannot affect another.
class RegisterBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        // The enum-to-string data is process-wide. Resetting it and then installing an empty table
        // keeps enum conversion functions out of the set unless a test installs its own.
        velmora::host::testing::reset_enum_to_string_data();
        set_enum_to_string_data({});
    }

    // The global set for these assets, or the error text.
    Result<vm::MagicSet*, std::string> build(std::vector<AssetName> assets,
                                             std::span<const ApiModule> modules = builtin_modules()) {
        // The data directory passed here is what scripts later read as game_save_id.
        auto r = register_builtins(host.cx(), modules, assets, "/home/player/.local/share/Velmora");
        // Failures are flattened to their message text so tests can compare the exact wording with
        // EXPECT_EQ.
        if (!r) return unexpected(message_text(r.error()));
        return *r;
    }

    HostScripts host;
};

TEST_F(RegisterBuiltins, BuiltinsRegisterInTheirFixedOrder) {
    // The table size is pinned, so an entry added to or dropped from the table without updating
    // this count fails at once.
    ASSERT_EQ(std::size(kNativePaths), 375u);
    std::set<std::string> present;
    std::vector<std::string> registered;
    // Collects the names of the modules builtin_modules() actually provides, along with every row
    // they hold, in registration order.
    for (const ApiModule& m : builtin_modules()) {
        present.insert(std::string(m.name));
        for (const BuiltinRow& row : m.rows) registered.emplace_back(row.native_path);
    }
    std::vector<std::string> expected;
    // The fixed table is filtered to the modules present, keeping table order. A path whose module
    // is absent is skipped, not reported missing.
    for (const char* path : kNativePaths)
        if (present.count(module_of(path))) expected.emplace_back(path);
    // Comparing whole vectors checks membership and order together: a row moved within a module,
    // or a module registered in a different position, fails here.
    EXPECT_EQ(registered, expected);

    // In the set, right after the standard library's entries.
    auto set = build({});
    // The set was built with no assets, so the entries right after the library's must come from
    // the modules.
    ASSERT_TRUE(set);
    // The library size, taken from stdlib_library for the same context, is the index where the
    // first host builtin must sit.
    const size_t library = anvil::stdlib::stdlib_library(host.cx())->size();
    // Guards the loop below: the set must hold at least the library entries plus every expected
    // builtin, or name_at would be asked for a slot past the end.
    ASSERT_GE((*set)->size(), library + expected.size());
    // Each slot must carry the script name that script_name_of derives from the native path; for
    // example, the first present row is checked at index library.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ((*set)->name_at(uint32_t(library + i))->view(), script_name_of(expected[i]));
}

TEST_F(RegisterBuiltins, ConstantsHoldTheirValues) {
    // Assets are name and id pairs that become read-only globals: 0x1234 prints as 4660, and a
    // negative id such as -7 is kept as is.
    auto set = build({{"spr_hero", 0x1234}, {"rm_town", -7}});
    ASSERT_TRUE(set) << set.error();
    // use_globals makes this set the globals that later host.run calls see.
    host.use_globals(*set);
    // The expected lines are the constants' fixed values. string_upper shows the standard library
    // lives in the same set, and game_save_id echoes the directory that build passed.
    EXPECT_EQ(host.run(R"(
        print(vk_plus, vk_equals, vk_anykey, vk_f12, gp_face2, gp_axisrh, mb_any, gp_shoulderrb);
        print(c_red, c_orange, c_teal, cmpfunc_always, bm_inv_dest_alpha, room_speed, kle_white_pixel, asset_font);
        print(os_type, os_windows, os_xboxseriesxs, game_save_id);
        print(spr_hero, rm_town, string_upper("ok"));
    )"),
              "32774 32774 32847 32834 98301 131071 65537 98320\n"
              "255 4235519 16776960 519 773 60 -3 2\n"
              "linux windows xboxseriesx /home/player/.local/share/Velmora\n"
              "4660 -7 OK\n");
    // Scripts cannot assign a read-only global: the compiler refuses it, and the global refuses it.
    EXPECT_EQ(host.run("c_red = 0;"), "compile error: IR gen error: assignment to read-only magic value at test:1\n");
    // Looks c_red up directly: the name is interned, find gives its index, and at fetches the
    // Magic; the dereference assumes the name is present.
    vm::Magic* c_red = (*set)->at(*(*set)->find(vm::intern_string(host.cx(), "c_red")));
    // Writing through Magic::set from C++ bypasses the compiler, so this checks the refusal in the
    // global itself.
    auto written = c_red->set(host.cx(), vm::Value::integer(0));
    ASSERT_FALSE(written);
    // The error message is fixed text that callers may match on, so its wording is pinned here.
    EXPECT_EQ(written.error().message(), "cannot write to a read only magic value");
    // Neither refused write changed the stored value.
    EXPECT_EQ(host.run("print(c_red);"), "255\n");
}

TEST_F(RegisterBuiltins, AnAssetNamedLikeAGlobalFailsStartUp) {
    // Each clash fails with the same message naming the clashing name: a constant here, then a
    // standard library function, a module builtin and an asset listed twice.
    EXPECT_EQ(build({{"c_red", 1}}).error(), "magic variable name c_red is not unique");
    EXPECT_EQ(build({{"string_upper", 1}}).error(), "magic variable name string_upper is not unique");
    // The drawing builtin comes from the one-row fake module, so this clash is tested whatever
    // builtin_modules() contains.
    EXPECT_EQ(build({{"draw_sprite", 1}}, fake_drawing::kModules).error(),
              "magic variable name draw_sprite is not unique");
    // A name repeated within the asset list fails too, instead of one of the two ids winning.
    EXPECT_EQ(build({{"spr_a", 1}, {"spr_a", 2}}).error(), "magic variable name spr_a is not unique");
    // An empty asset list still builds in the same context after the failed attempts, so a failed
    // registration does not block the next one.
    EXPECT_TRUE(build({}));
}

TEST_F(RegisterBuiltins, EnumConversionFunctionsComeLast) {
    // Drops the empty table that SetUp installed, before real enum data is built.
    velmora::host::testing::reset_enum_to_string_data();
    EnumTable table(host.cx());
    // Fills the table with the script enums; its enum set is then turned into the data that
    // register_builtins reads.
    ASSERT_TRUE(register_script_enums(table));
    // Only ObjectEvent is listed, so four conversion functions are expected, all for that enum.
    const std::string listed[] = {"ObjectEvent"};
    // The data is installed globally and must be in place before build, because register_builtins
    // reads it while it builds the set.
    set_enum_to_string_data(build_enum_to_string_data(table.to_enum_set(), magic_enum_function_names(listed)));

    auto set = build({});
    ASSERT_TRUE(set);
    const vm::MagicSet& s = **set;
    // The four functions come in this order: the try_ and plain forms of enum-to-string, then the
    // try_ and plain forms of string-to-enum.
    const char* last[] = {"try_ObjectEvent_to_string", "ObjectEvent_to_string", "try_string_to_ObjectEvent",
                          "string_to_ObjectEvent"};
    // The indices count back from the set's end, size - 4 through size - 1, so the functions must
    // follow every builtin, constant and asset.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(s.name_at(uint32_t(s.size() - 4 + i))->view(), last[i]);
    host.use_globals(*set);
    // Both directions work from a script: value 9 converts to the name Draw, and the name Step
    // converts back to 6.
    EXPECT_EQ(host.run("print(ObjectEvent_to_string(9), string_to_ObjectEvent(\"Step\"));"), "Draw 6\n");

    // An asset may take one of their names: start-up fails instead of stopping.
    EXPECT_EQ(build({{"ObjectEvent_to_string", 1}}).error(), "magic variable name ObjectEvent_to_string is not unique");
}

}  // namespace
