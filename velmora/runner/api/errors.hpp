#pragma once
// The errors of the API modules, beside the shared ones of `velmora/host/host_error.hpp`: each
// declared once, as its variants and their texts. A builtin names the error it returns in its
// signature and raises it with `unexpected(...)`.

#include <cstdint>
#include <string>

#include "anvil/vm/error.hpp"
#include "velmora/host/host_error.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api {

// ---- Unit and one-field errors -------------------------------------------------------------

VELMORA_UNIT_ERROR(BlitIsSame, "source and dest fbos must be different");
VELMORA_UNIT_ERROR(InvalidTileIndex, "tried to draw a tile index which wasn't on the tilesheet");
VELMORA_UNIT_ERROR(InvalidGridId, "invalid grid id given");
VELMORA_UNIT_ERROR(OutsideGrid, "coordinate outside grid");
VELMORA_UNIT_ERROR(GamepadDoesNotExist, "gamepad does not exist");
VELMORA_UNIT_ERROR(NoPerlinNoiseFound, "perlin noise did not generate any new noise");
VELMORA_UNIT_ERROR(UnknownLangId, "unknown lang id");
VELMORA_UNIT_ERROR(UnknownConversationName, "unknown conversation name given");
VELMORA_UNIT_ERROR(DuplicateConversation, "two conversations or more had the same substring");
VELMORA_UNIT_ERROR(ConversationNotSetUp, "there was no conversation going");
VELMORA_UNIT_ERROR(PortraitDidNotExist, "portrait does not exist");
VELMORA_UNIT_ERROR(UnknownVault, "unknown vault id");

namespace core {
VELMORA_UNIT_ERROR(ValueNotFound, "value was not found in array");
}
namespace fiddle {
VELMORA_FIELD_ERROR(ValueNotFound, "Fiddle value not found at {:?}", std::string);
}
namespace text {
VELMORA_FIELD_ERROR(FontHasNoFace, "the font {} has no face to draw text with", std::string);
}

// ---- Composite errors ----------------------------------------------------------------------

// `InstanceIsDead`: the calling instance's handle outlived its instance.
VELMORA_COMPOSITE_ERROR(DrawSpriteErr,
                        Wraps<"NoInstanceUserDataBound", InstanceArgErr>,
                        Wraps<"AssetDoesNotExist", InvalidId>,
                        Wraps<"DrawStateUnavailable", DrawStateUnavailable>,
                        Wraps<"InstanceIsDead", InstanceIsDead>);

// `draw_self`: the two sides of a two-way error, and a calling instance that is gone.
VELMORA_COMPOSITE_ERROR(DrawSelfErr,
                        Wraps<"Left", InstanceArgErr>,
                        Wraps<"Right", DrawStateUnavailable>,
                        Wraps<"InstanceIsDead", InstanceIsDead>);

VELMORA_COMPOSITE_ERROR(DrawTileErr,
                        Wraps<"AssetDoesNotExist", InvalidId>,
                        Wraps<"InvalidTileIndex", InvalidTileIndex>,
                        Wraps<"DrawStateUnavailable", DrawStateUnavailable>);

VELMORA_COMPOSITE_ERROR(UniformLookupErr,
                        Wraps<"Shader", ShaderDoesNotExit>,
                        Fixed<"Uniform", "unrecognized uniform name given">);

VELMORA_COMPOSITE_ERROR(SetUniformErr,
                        Wraps<"BadType", vm::TypeError>,
                        Wraps<"UniformDoesNotExist", UniformLookupErr>,
                        Wraps<"DrawStateUnavailable", DrawStateUnavailable>);

// `TooManyTextures`: the assignment would leave more than four texture uniforms in the segment,
// more than the texture units the flush binds them to.
VELMORA_COMPOSITE_ERROR(SetTextureErr,
                        Wraps<"UniformDoesNotExist", UniformLookupErr>,
                        Wraps<"AssetDoesNotExist", InvalidId>,
                        Wraps<"DrawStateUnavailable", DrawStateUnavailable>,
                        Fixed<"TooManyTextures", "at most 4 texture uniforms can be set in one batch">);

// `ThrowInInheritedEvent` holds the inherited event's failure with its script call stack, whose
// text is the whole report ("runtime error: ...", "VM backtrace:", the frames).
VELMORA_COMPOSITE_ERROR(EventInheritErr,
                        Wraps<"NoInstanceUserDataBound", InstanceArgErr>,
                        Fixed<"ObjectDoesNotExist",
                              "an explicit override_object was provided, but that object did not exist">,
                        Wraps<"ThrowInInheritedEvent", vm::ExternError>);

// `Io` holds the operating system's file error, whatever type reports it.
VELMORA_COMPOSITE_ERROR(SandboxIoErr,
                        Wraps<"Io", vm::RuntimeError>,
                        Wraps<"FileAccessOutsideSandbox", FileAccessOutsideSandbox>);

VELMORA_COMPOSITE_ERROR(GridAccessErr,
                        Wraps<"InvalidGridId", InvalidGridId>,
                        Fixed<"InvalidGridCoordinate", "coordinate outside of range">);

VELMORA_COMPOSITE_ERROR(FontLookupErr,
                        Wraps<"NoFontBound", NoFontBound>,
                        Wraps<"ExplicityGivenFontDoesNotExist", InvalidId>);

VELMORA_COMPOSITE_ERROR(TangoErr,
                        Fixed<"InvalidPos", "xy must both be undefined or both be defined">,
                        SimpleError<"FmodError", "fmod error: {}", std::string>);

VELMORA_COMPOSITE_ERROR(TilemapLookupErr,
                        Wraps<"LayerDoesNotExist", LayerDoesNotExist>,
                        Fixed<"TilemapDoesNotExist", "tilemap does not exist on layer specified">);

VELMORA_COMPOSITE_ERROR(CollisionArgErr,
                        Fixed<"InvalidInput", "collision arrays must be either instances or objects">,
                        Fixed<"InvalidSelf", "`self` must be an Instance">);

VELMORA_COMPOSITE_ERROR(DistanceToObjectErr,
                        Fixed<"InvalidInput", "collision arrays must be either instances or objects">,
                        Fixed<"InvalidSelf", "`self` must be an Instance">,
                        Fixed<"InvalidInstanceId", "instance_id provided does not exist">,
                        Fixed<"InvalidObjectId", "object_id provided does not exist">,
                        Fixed<"NoInstanceOfObject", "no instance of the provided object was found">);

VELMORA_COMPOSITE_ERROR(LayerFindErr,
                        Fixed<"IsNotTilemap", "layer exists, but is not a tilemap">,
                        Fixed<"OutsideOfGrid", "coordinate is outside of grid">);

VELMORA_COMPOSITE_ERROR(RoomDataErr,
                        Wraps<"BadRoomId", InvalidId>,
                        Wraps<"LayerFindErr", LayerFindErr>,
                        Fixed<"UnexpectedCollisionData",
                              "collision data was not within the normal range of collision tiles">,
                        Fixed<"UnexpectedTileRule", "tile rule data was not within the normal range of tile rules tiles">,
                        // A layer the grid cannot read (tiles under 8 pixels): layer, room, why.
                        SimpleError<"UnreadableLayer", "layer {:?} of room {:?} cannot be read as room data: {}",
                                    std::string, std::string, std::string>,
                        // The grid arrays a script passed do not fit the room: key, what is wrong.
                        SimpleError<"BadGridData", "grid data key {:?} {}", std::string, std::string>,
                        // The post-init flags array ends before a cell the layer marks.
                        SimpleError<"FlagsArrayTooShort",
                                    "the flags array has {} elements, but layer \"Tiles_Rules_Post_Init\" marks cell {}",
                                    uint64_t, uint64_t>);

VELMORA_COMPOSITE_ERROR(ObjectArgErr,
                        Fixed<"InvalidId", "object does not exist">,
                        Wraps<"BadUserData", vm::BadUserDataType>);

// `OutOfRange` holds the index given and the number of prompts.
VELMORA_COMPOSITE_ERROR(PromptSelectErr,
                        Fixed<"NoPromptSelectionNeeded", "we didn't need a prompt selected">,
                        SimpleError<"OutOfRange", "index {} given, but length is {}", uint64_t, uint64_t>);

VELMORA_COMPOSITE_ERROR(JsonConvertErr,
                        SimpleError<"Recursive", "cannot convert recursive {} to JSON", std::string>,
                        SimpleError<"InvalidConversion", "cannot convert {} to JSON", std::string>);

VELMORA_COMPOSITE_ERROR(JsonStringifyErr,
                        SimpleError<"Recursive", "cannot convert recursive {} to JSON", std::string>,
                        SimpleError<"InvalidConversion", "cannot convert {} to JSON", std::string>,
                        SimpleError<"InvalidNumericalRepresentation", "invalid JSON number {}", double>);

VELMORA_COMPOSITE_ERROR(FormatExprErr,
                        Fixed<"UnexpectedLeftBrace", "unexpected `{`, expected `}`">,
                        Fixed<"UnexpectedRightBrace", "unexpected `}`">,
                        Fixed<"UnclosedLeftBrace", "unclosed `{` in format expression">,
                        Fixed<"RanOutOfFormatArgs", "ran out of formatting args">,
                        Fixed<"FailedtoFormatArg", "failed to format an argument">);

// `BadVaultDecode` holds the save file's decode failure, whatever type reports it.
VELMORA_COMPOSITE_ERROR(VaultOpenError,
                        Wraps<"BadVaultDecode", vm::RuntimeError>,
                        Fixed<"FailOpenFile", "failed to open the file">);

VELMORA_COMPOSITE_ERROR(VaultSaveError,
                        Fixed<"UnknownVault", "unknown vault given">,
                        Fixed<"Encode", "failed to encode vault">,
                        Fixed<"CreateParentDir", "failed to create parent directory">,
                        Fixed<"WriteNewSaveFile", "failed to write new save file">,
                        Fixed<"CurrentSaveToOldSave", "failed to copy current save to old save">,
                        Fixed<"RenameNewSave", "failed to rename new save">,
                        Fixed<"RemoveOldSave", "failed to remove old save">);

// `shadows_draw_grass_backing`: the game's assets lack the object it draws, or no draw event runs.
VELMORA_COMPOSITE_ERROR(GrassBackingErr,
                        Fixed<"ObjectMissing", "didn't find `obj_grass_backing`">,
                        Wraps<"DrawStateUnavailable", DrawStateUnavailable>);

// `layer_create_with_tilemap`: the two sides of a two-way error, and tileset content a tilemap
// cannot be built from (an image that is missing or holds no whole tile, a grid too large).
VELMORA_COMPOSITE_ERROR(LayerCreateWithTilemapErr,
                        Wraps<"Left", LayerAlreadyExists>,
                        Wraps<"Right", InvalidId>,
                        Fixed<"BundledAnimationMissing", "bundled animation did not exist">,
                        SimpleError<"NoWholeTile", "tileset {} holds no whole tile of {} pixels", std::string, uint64_t>,
                        SimpleError<"TooManyCells", "a tilemap of {} by {} cells is too large", uint64_t, uint64_t>);

// `tilemap_tileset`: the two sides of a two-way error, and a tileset whose image is missing.
VELMORA_COMPOSITE_ERROR(TilemapTilesetErr,
                        Wraps<"Left", TilemapLookupErr>,
                        Wraps<"Right", InvalidId>,
                        Fixed<"BundledAnimationMissing", "bundled animation did not exist">);

// ---- Two-way errors, by builtin ------------------------------------------------------------

using DrawTilemapErr = TwoWayErr<LayerDoesNotExist, DrawStateUnavailable>;         // draw_tilemap
using LayerAssetCreateTiledErr = TwoWayErr<LayerDoesNotExist, InvalidId>;          // layer_asset_create_tiled
using TilemapSetErr = TwoWayErr<TilemapLookupErr, OutsideGrid>;                    // tilemap_set, tilemap_set_extra_data
using DrawTextWithColorErr = TwoWayErr<NoFontBound, DrawStateUnavailable>;         // draw_text_with_color
using DrawSetFontErr = TwoWayErr<InvalidId, text::FontHasNoFace>;                   // draw_set_font
using SurfaceBlitErr = TwoWayErr<DrawStateUnavailable, BlitIsSame>;                // surface_blit
using ShaderSetErr = TwoWayErr<ShaderDoesNotExit, DrawStateUnavailable>;           // shader_set
using RoomGotoErr = TwoWayErr<InvalidId, AssetDoesNotExist>;                       // room_goto
using SelectPromptErr = TwoWayErr<ConversationNotSetUp, PromptSelectErr>;          // t2_conversation_select_prompt

}  // namespace velmora::runner::api
