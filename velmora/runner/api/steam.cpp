/*
 * Answers the `steam` builtins from the run's optional Steam session. Each builtin first checks
 * that `world->run->steam` exists, so with no session all four return false without calling the
 * API. Only `steam_open_textbox` changes state: it sets the session's `textbox_open` flag, which
 * `steam_textbox_is_open` reads back.
 */
#include "velmora/runner/api/steam.hpp"

#include "velmora/host/loans.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/steam/steam.hpp"
#include "velmora/world/run_setup.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::steam {

namespace {

using velmora::steam::FloatingGamepadTextInputMode;

bool steam_on_deck(vm::Context& cx) {
    auto world = borrow<world::World>(cx);
    return world->run->steam && world->run->steam->api->is_steam_running_on_steam_deck();
}

bool steam_in_big_picture_mode(vm::Context& cx) {
    auto world = borrow<world::World>(cx);
    return world->run->steam && world->run->steam->api->is_steam_in_big_picture_mode();
}

// The single-line keyboard with its field at (100, 10), 100 × 100; the flag is set only when Steam
// showed it, and only the dismissal the world frame's Steam step receives clears it.
bool steam_open_textbox(vm::Context& cx) {
    auto world = borrow_mut<world::World>(cx);
    velmora::steam::SteamSession* session = world->run->steam.get();
    if (!session) return false;
    // When Steam declines to show the keyboard, the flag is left as it was and the builtin returns
    // false.
    if (!session->api->show_floating_gamepad_text_input(FloatingGamepadTextInputMode::SingleLine, 100, 10, 100, 100))
        return false;
    session->textbox_open = true;
    return true;
}

bool steam_textbox_is_open(vm::Context& cx) {
    auto world = borrow_mut<world::World>(cx);
    return world->run->steam && world->run->steam->textbox_open;
}

// Registration order of the module's builtins, exposed by the span below.
constexpr BuiltinRow kSteamBuiltins[] = {
    VELMORA_API_BUILTIN(steam, steam_on_deck),
    VELMORA_API_BUILTIN(steam, steam_in_big_picture_mode),
    VELMORA_API_BUILTIN(steam, steam_open_textbox),
    VELMORA_API_BUILTIN(steam, steam_textbox_is_open),
};

}  // namespace

std::span<const BuiltinRow> steam_builtins() { return kSteamBuiltins; }

}  // namespace velmora::runner::api::steam
