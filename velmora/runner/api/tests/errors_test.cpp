/*
 * Checks the two texts each API error type gives: message_text, the message a script sees, and
 * debug_text_of, a structural form that names the variant and whatever it wraps. Each case is a
 * Row built by row(), which computes both texts and stores them beside the expected strings;
 * check() then compares the rows in turn. The three tests cover errors with no field or one field,
 * composite errors whose debug text nests the names of their variants, and two-way errors that
 * print which side they hold as Left or Right. Wrapping errors mostly pass the wrapped message
 * through unchanged, while the debug text records the whole chain of wrappers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/runner/api/errors.hpp"

using namespace velmora::runner;
using namespace velmora::runner::api;

namespace {

// One case: the two texts the error under test produced, then the two it should produce.
struct Row {
    // Text from message_text.
    std::string message;
    // Text from debug_text_of; nested variants appear as Name(Inner).
    std::string debug;
    // The message the row expects.
    std::string expected_message;
    // The debug text the row expects; it also labels the row when a check fails.
    std::string expected_debug;
};

// Templated on the error type so that one helper takes every error class; both texts are computed
// while the vector of rows is built, before check runs.
template <class E>
Row row(const E& e, std::string message, std::string debug) {
    return {message_text(e), debug_text_of(e), std::move(message), std::move(debug)};
}

// Compares every row, going on after a mismatch because EXPECT_EQ does not stop the loop.
void check(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        // The rows share one loop and so one source line; the expected debug text is what tells a
        // failing row apart.
        SCOPED_TRACE(r.expected_debug);
        EXPECT_EQ(r.message, r.expected_message);
        EXPECT_EQ(r.debug, r.expected_debug);
    }
}

TEST(ApiErrors, UnitAndOneFieldErrors) {
    // Unit errors print a fixed message and their bare type name as debug text; the namespace is
    // dropped, so core::ValueNotFound prints just ValueNotFound. fiddle::ValueNotFound carries a
    // path, which both texts quote.
    check({
        row(BlitIsSame{}, "source and dest fbos must be different", "BlitIsSame"),
        row(InvalidTileIndex{}, "tried to draw a tile index which wasn't on the tilesheet", "InvalidTileIndex"),
        row(InvalidGridId{}, "invalid grid id given", "InvalidGridId"),
        row(OutsideGrid{}, "coordinate outside grid", "OutsideGrid"),
        row(GamepadDoesNotExist{}, "gamepad does not exist", "GamepadDoesNotExist"),
        row(NoPerlinNoiseFound{}, "perlin noise did not generate any new noise", "NoPerlinNoiseFound"),
        row(UnknownLangId{}, "unknown lang id", "UnknownLangId"),
        row(UnknownConversationName{}, "unknown conversation name given", "UnknownConversationName"),
        row(DuplicateConversation{}, "two conversations or more had the same substring", "DuplicateConversation"),
        row(ConversationNotSetUp{}, "there was no conversation going", "ConversationNotSetUp"),
        row(PortraitDidNotExist{}, "portrait does not exist", "PortraitDidNotExist"),
        row(UnknownVault{}, "unknown vault id", "UnknownVault"),
        row(core::ValueNotFound{}, "value was not found in array", "ValueNotFound"),
        row(fiddle::ValueNotFound("combat/weapons/axe"), "Fiddle value not found at \"combat/weapons/axe\"",
            "ValueNotFound(\"combat/weapons/axe\")"),
    });
}

TEST(ApiErrors, CompositeErrorsPrintTheirVariants) {
    // Built from a tag alone, so its debug text is just the tag name; the same value is wrapped
    // again below by SetUniformErr and SetTextureErr, both printing UniformDoesNotExist(Uniform).
    const UniformLookupErr no_uniform(tag<"Uniform">);
    // A composite error's debug text is its variant's name around the wrapped error's debug text,
    // and that name need not match the wrapped type: DrawSpriteErr holding InvalidId("Animation")
    // prints AssetDoesNotExist(InvalidId("Animation")). A variant that is only a tag prints the
    // tag alone; a tag with values prints them as arguments, as OutOfRange(5, 3) with the message
    // "index 5 given, but length is 3". An ExternError keeps only the runtime error's message,
    // quoted; TypeError prints its fields by name; SandboxIoErr around a MessageError prints Io
    // with the quoted message, and the bare message as text.
    check({
        row(DrawSpriteErr(InstanceArgErr(vm::BadUserDataType{})), "UserData type mismatch",
            "NoInstanceUserDataBound(NotInstanceUserData(BadUserDataType))"),
        row(DrawSpriteErr(InvalidId("Animation")), "invalid asset id, required Animation",
            "AssetDoesNotExist(InvalidId(\"Animation\"))"),
        row(DrawSpriteErr(DrawStateUnavailable{}), "`DrawState` was not available -- it is only available in draw events",
            "DrawStateUnavailable(DrawStateUnavailable)"),
        row(DrawTileErr(InvalidTileIndex{}), "tried to draw a tile index which wasn't on the tilesheet",
            "InvalidTileIndex(InvalidTileIndex)"),
        row(DrawTileErr(InvalidId("GmTileset")), "invalid asset id, required GmTileset",
            "AssetDoesNotExist(InvalidId(\"GmTileset\"))"),
        row(no_uniform, "unrecognized uniform name given", "Uniform"),
        row(UniformLookupErr(ShaderDoesNotExit(ShaderRef(tag<"Left">, "sh_x"))), "shader Left(\"sh_x\") does not exist",
            "Shader(ShaderDoesNotExit(Left(\"sh_x\")))"),
        row(SetUniformErr(vm::TypeError{"f32", "string"}), "type error, expected f32, found string",
            "BadType(TypeError { expected: \"f32\", found: \"string\" })"),
        row(SetUniformErr(no_uniform), "unrecognized uniform name given", "UniformDoesNotExist(Uniform)"),
        row(SetTextureErr(no_uniform), "unrecognized uniform name given", "UniformDoesNotExist(Uniform)"),
        row(SetTextureErr(DrawStateUnavailable{}),
            "`DrawState` was not available -- it is only available in draw events",
            "DrawStateUnavailable(DrawStateUnavailable)"),
        row(EventInheritErr(tag<"ObjectDoesNotExist">),
            "an explicit override_object was provided, but that object did not exist", "ObjectDoesNotExist"),
        row(EventInheritErr(InstanceArgErr(vm::TypeError{"UserData", "undefined"})),
            "type error, expected UserData, found undefined",
            "NoInstanceUserDataBound(NotUserData(TypeError { expected: \"UserData\", found: \"undefined\" }))"),
        row(EventInheritErr(vm::ExternError::bare(vm::RuntimeError(LayerDoesNotExist{}))),
            "runtime error: requested layer does not exist",
            "ThrowInInheritedEvent(ExternError(\"runtime error: requested layer does not exist\"))"),
        row(SandboxIoErr(FileAccessOutsideSandbox{}), "file access can only be in assets or LOCAL_DIR",
            "FileAccessOutsideSandbox(FileAccessOutsideSandbox)"),
        row(SandboxIoErr(vm::RuntimeError(MessageError{"No such file or directory (os error 2)"})),
            "No such file or directory (os error 2)", "Io(\"No such file or directory (os error 2)\")"),
        row(GridAccessErr(InvalidGridId{}), "invalid grid id given", "InvalidGridId(InvalidGridId)"),
        row(GridAccessErr(tag<"InvalidGridCoordinate">), "coordinate outside of range", "InvalidGridCoordinate"),
        row(FontLookupErr(NoFontBound{}), "no found was bound with `draw_set_font`", "NoFontBound(NoFontBound)"),
        row(FontLookupErr(InvalidId("Font")), "invalid asset id, required Font",
            "ExplicityGivenFontDoesNotExist(InvalidId(\"Font\"))"),
        row(TangoErr(tag<"InvalidPos">), "xy must both be undefined or both be defined", "InvalidPos"),
        row(TangoErr(tag<"FmodError">, "An invalid parameter was passed to this function."),
            "fmod error: An invalid parameter was passed to this function.",
            "FmodError(\"An invalid parameter was passed to this function.\")"),
        row(TilemapLookupErr(LayerDoesNotExist{}), "requested layer does not exist",
            "LayerDoesNotExist(LayerDoesNotExist)"),
        row(TilemapLookupErr(tag<"TilemapDoesNotExist">), "tilemap does not exist on layer specified",
            "TilemapDoesNotExist"),
        row(CollisionArgErr(tag<"InvalidInput">), "collision arrays must be either instances or objects", "InvalidInput"),
        row(CollisionArgErr(tag<"InvalidSelf">), "`self` must be an Instance", "InvalidSelf"),
        row(DistanceToObjectErr(tag<"InvalidInput">), "collision arrays must be either instances or objects",
            "InvalidInput"),
        row(DistanceToObjectErr(tag<"InvalidSelf">), "`self` must be an Instance", "InvalidSelf"),
        row(DistanceToObjectErr(tag<"InvalidInstanceId">), "instance_id provided does not exist", "InvalidInstanceId"),
        row(DistanceToObjectErr(tag<"InvalidObjectId">), "object_id provided does not exist", "InvalidObjectId"),
        row(DistanceToObjectErr(tag<"NoInstanceOfObject">), "no instance of the provided object was found",
            "NoInstanceOfObject"),
        row(LayerFindErr(tag<"IsNotTilemap">), "layer exists, but is not a tilemap", "IsNotTilemap"),
        row(LayerFindErr(tag<"OutsideOfGrid">), "coordinate is outside of grid", "OutsideOfGrid"),
        row(RoomDataErr(InvalidId("VelmoraRoom")), "invalid asset id, required VelmoraRoom",
            "BadRoomId(InvalidId(\"VelmoraRoom\"))"),
        row(RoomDataErr(LayerFindErr(tag<"OutsideOfGrid">)), "coordinate is outside of grid",
            "LayerFindErr(OutsideOfGrid)"),
        row(RoomDataErr(tag<"UnexpectedCollisionData">),
            "collision data was not within the normal range of collision tiles", "UnexpectedCollisionData"),
        row(RoomDataErr(tag<"UnexpectedTileRule">), "tile rule data was not within the normal range of tile rules tiles",
            "UnexpectedTileRule"),
        row(ObjectArgErr(tag<"InvalidId">), "object does not exist", "InvalidId"),
        row(ObjectArgErr(vm::BadUserDataType{}), "UserData type mismatch", "BadUserData(BadUserDataType)"),
        row(PromptSelectErr(tag<"NoPromptSelectionNeeded">), "we didn't need a prompt selected",
            "NoPromptSelectionNeeded"),
        row(PromptSelectErr(tag<"OutOfRange">, uint64_t(5), uint64_t(3)), "index 5 given, but length is 3",
            "OutOfRange(5, 3)"),
        row(JsonConvertErr(tag<"Recursive">, "array"), "cannot convert recursive array to JSON",
            "Recursive(\"array\")"),
        row(JsonConvertErr(tag<"InvalidConversion">, "closure"), "cannot convert closure to JSON",
            "InvalidConversion(\"closure\")"),
        row(JsonStringifyErr(tag<"InvalidNumericalRepresentation">, 1.5), "invalid JSON number 1.5",
            "InvalidNumericalRepresentation(1.5)"),
        row(FormatExprErr(tag<"UnexpectedLeftBrace">), "unexpected `{`, expected `}`", "UnexpectedLeftBrace"),
        row(FormatExprErr(tag<"UnexpectedRightBrace">), "unexpected `}`", "UnexpectedRightBrace"),
        row(FormatExprErr(tag<"UnclosedLeftBrace">), "unclosed `{` in format expression", "UnclosedLeftBrace"),
        row(FormatExprErr(tag<"RanOutOfFormatArgs">), "ran out of formatting args", "RanOutOfFormatArgs"),
        row(FormatExprErr(tag<"FailedtoFormatArg">), "failed to format an argument", "FailedtoFormatArg"),
        row(VaultOpenError(tag<"FailOpenFile">), "failed to open the file", "FailOpenFile"),
        row(VaultOpenError(vm::RuntimeError(MessageError{"failed to read source buffer"})),
            "failed to read source buffer", "BadVaultDecode(\"failed to read source buffer\")"),
        row(VaultSaveError(tag<"UnknownVault">), "unknown vault given", "UnknownVault"),
        row(VaultSaveError(tag<"Encode">), "failed to encode vault", "Encode"),
        row(VaultSaveError(tag<"CreateParentDir">), "failed to create parent directory", "CreateParentDir"),
        row(VaultSaveError(tag<"WriteNewSaveFile">), "failed to write new save file", "WriteNewSaveFile"),
        row(VaultSaveError(tag<"CurrentSaveToOldSave">), "failed to copy current save to old save",
            "CurrentSaveToOldSave"),
        row(VaultSaveError(tag<"RenameNewSave">), "failed to rename new save", "RenameNewSave"),
        row(VaultSaveError(tag<"RemoveOldSave">), "failed to remove old save", "RemoveOldSave"),
    });
}

TEST(ApiErrors, TwoWayErrorsPrintTheirSide) {
    // A two-way error prints Left or Right around the held alternative's debug text and passes
    // that alternative's message through. The held value may itself be composite, so TilemapSetErr
    // holding TilemapLookupErr(LayerDoesNotExist) prints
    // Left(LayerDoesNotExist(LayerDoesNotExist)). ShaderRef is two-way as well: a tag and a name
    // print Left("sh_x"), an integer prints Right(3), and the shader message embeds that form.
    check({
        row(DrawTilemapErr(LayerDoesNotExist{}), "requested layer does not exist", "Left(LayerDoesNotExist)"),
        row(DrawTilemapErr(DrawStateUnavailable{}),
            "`DrawState` was not available -- it is only available in draw events", "Right(DrawStateUnavailable)"),
        row(LayerAssetCreateTiledErr(InvalidId("Animation")), "invalid asset id, required Animation",
            "Right(InvalidId(\"Animation\"))"),
        row(LayerCreateWithTilemapErr(LayerAlreadyExists{}), "a layer of that name already exists",
            "Left(LayerAlreadyExists)"),
        row(TilemapTilesetErr(TilemapLookupErr(tag<"TilemapDoesNotExist">)), "tilemap does not exist on layer specified",
            "Left(TilemapDoesNotExist)"),
        row(TilemapSetErr(TilemapLookupErr(LayerDoesNotExist{})), "requested layer does not exist",
            "Left(LayerDoesNotExist(LayerDoesNotExist))"),
        row(TilemapSetErr(OutsideGrid{}), "coordinate outside grid", "Right(OutsideGrid)"),
        row(DrawTextWithColorErr(NoFontBound{}), "no found was bound with `draw_set_font`", "Left(NoFontBound)"),
        row(SurfaceBlitErr(BlitIsSame{}), "source and dest fbos must be different", "Right(BlitIsSame)"),
        row(ShaderSetErr(ShaderDoesNotExit(ShaderRef(uint64_t(3)))), "shader Right(3) does not exist",
            "Left(ShaderDoesNotExit(Right(3)))"),
        row(DrawSelfErr(InstanceArgErr(vm::BadUserDataType{})), "UserData type mismatch",
            "Left(NotInstanceUserData(BadUserDataType))"),
        row(RoomGotoErr(AssetDoesNotExist("")), "requested asset \"\" does not exist", "Right(AssetDoesNotExist(\"\"))"),
        row(RoomGotoErr(InvalidId("VelmoraRoom")), "invalid asset id, required VelmoraRoom",
            "Left(InvalidId(\"VelmoraRoom\"))"),
        row(SelectPromptErr(ConversationNotSetUp{}), "there was no conversation going", "Left(ConversationNotSetUp)"),
        row(SelectPromptErr(PromptSelectErr(tag<"OutOfRange">, uint64_t(5), uint64_t(3))),
            "index 5 given, but length is 3", "Right(OutOfRange(5, 3))"),
    });
}

}  // namespace
