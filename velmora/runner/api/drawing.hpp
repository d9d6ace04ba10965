#pragma once
// The `drawing` module: sprites, parts of sprites, single tiles and a layer's visible tiles queued
// into the frame's draw state (only during draw events), the draw-to-screen callable, sprite
// queries (sizes, origin, frame timing, texture coordinates) and colour builders.
//
// Every draw converts its arguments, then checks the calling instance where it uses one, then
// finds its sprite or tileset, and only then takes the draw state: a bad sprite is reported also
// outside draw events. A failed call queues nothing.

#include <array>
#include <cstdint>
#include <span>

#include "kiln/kla/animation.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/binding.hpp"

namespace velmora::runner::api::drawing {

namespace kla = kiln::kla;

// ---- Sprite draws --------------------------------------------------------------------------

Result<void, DrawSpriteErr> draw_sprite(BuiltinCall& call, int64_t sprite, uint32_t subimage, Xy<float> at,
                                        Anchor anchor);
Result<void, DrawSpriteErr> draw_sprite_ext(vm::Context& cx, int64_t sprite, uint32_t subimage, Xy<float> at,
                                            Xy<float> scale, double rotation, Rgba colour, Anchor anchor);
Result<void, DrawSpriteErr> draw_sprite_part(vm::Context& cx, int64_t sprite, uint32_t subimage, Xy<uint32_t> corner,
                                             Xy<uint32_t> size, Xy<float> at, OptionalRgba colour);
Result<void, DrawSpriteErr> draw_sprite_stretched_ext(vm::Context& cx, int64_t sprite, uint32_t subimage,
                                                      Xy<float> at, Xy<float> size, Rgba colour, Anchor anchor);
Result<void, DrawSelfErr> draw_self(BuiltinCall& call);
Result<void, vm::TypeError> draw_to_screen(vm::Context& cx, vm::Value callable);

// ---- Tiles ---------------------------------------------------------------------------------

Result<void, DrawTileErr> draw_tile(vm::Context& cx, int64_t tileset, int64_t tile_data, uint32_t frame, Xy<float> at);
Result<void, DrawTilemapErr> draw_tilemap(vm::Context& cx, int64_t layer, Xy<float> at, OptionalRgba colour);

// ---- Sprite queries ------------------------------------------------------------------------

Result<int64_t, InvalidId> sprite_get_width(vm::Context& cx, int64_t sprite);
Result<int64_t, InvalidId> sprite_get_height(vm::Context& cx, int64_t sprite);
Result<int64_t, InvalidId> sprite_get_number(vm::Context& cx, int64_t sprite);
Result<double, InvalidId> sprite_get_xoffset(vm::Context& cx, int64_t sprite);
Result<double, InvalidId> sprite_get_yoffset(vm::Context& cx, int64_t sprite);
Result<std::array<double, 2>, InvalidId> sprite_get_offset(vm::Context& cx, int64_t sprite);
Result<vm::Value, InvalidId> sprite_get_info(vm::Context& cx, int64_t sprite);
Result<vm::Value, AnimationDoesNotExit> sprite_get_uvs(vm::Context& cx, int64_t sprite, uint32_t subimage);

// The origin of a frame from its top-left corner, rows counting down, floored; halves and floors
// in single precision.
std::array<float, 2> sprite_origin(const kla::Animation& animation);

// ---- Colours -------------------------------------------------------------------------------

int64_t make_color_rgb(uint8_t red, uint8_t green, uint8_t blue);
int64_t make_color_hsv(float hue, float saturation, float value);

std::span<const BuiltinRow> drawing_builtins();

}  // namespace velmora::runner::api::drawing
