/*
 * Checks the host's error types in several ways. It pins each error's display message and debug
 * text, and the quoting and escaping used inside debug texts. It also checks how two-way
 * composites pick and keep one variant, how a runtime error shares one underlying error among its
 * copies, and that stops abort with the debug text appended.
 */
#include <gtest/gtest.h>

#include <string>

#include "velmora/host/host_error.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/host/testing/error_rows.hpp"

using namespace velmora::host;
using velmora::host::testing::check_error_texts;
using velmora::host::testing::error_row;

TEST(HostError, SharedErrorsPrintTheirMessagesAndDebugTexts) {
    // Each row gives a value, its expected message and its expected debug text. A wrapping error
    // forwards its message from the inner one but names its variant in the debug text. For
    // example, `InstanceArgErr(vm::BadUserDataType{})` displays "UserData type mismatch" yet
    // debugs as "NotInstanceUserData(BadUserDataType)". A `ShaderRef` built from a tag is the Left
    // form, and one built from an integer is the Right form.
    check_error_texts({
        error_row(DrawStateUnavailable{}, "`DrawState` was not available -- it is only available in draw events",
            "DrawStateUnavailable"),
        error_row(InvalidId("Font"), "invalid asset id, required Font", "InvalidId(\"Font\")"),
        error_row(AssetDoesNotExist("spr_hero"), "requested asset \"spr_hero\" does not exist",
            "AssetDoesNotExist(\"spr_hero\")"),
        error_row(AssetDoesNotExist(""), "requested asset \"\" does not exist", "AssetDoesNotExist(\"\")"),
        error_row(AnimationDoesNotExit(InvalidId("Animation")), "invalid asset id, required Animation",
            "AnimationDoesNotExit(InvalidId(\"Animation\"))"),
        error_row(ShaderDoesNotExit(ShaderRef(tag<"Left">, "sh_water")), "shader Left(\"sh_water\") does not exist",
            "ShaderDoesNotExit(Left(\"sh_water\"))"),
        error_row(ShaderDoesNotExit(ShaderRef(uint64_t(3))), "shader Right(3) does not exist", "ShaderDoesNotExit(Right(3))"),
        error_row(TangoAssetDoesNotExist("event:/music/town"), "fmod asset \"event:/music/town\" does not exist",
            "TangoAssetDoesNotExist(\"event:/music/town\")"),
        error_row(LayerDoesNotExist{}, "requested layer does not exist", "LayerDoesNotExist"),
        error_row(LayerAlreadyExists{}, "a layer of that name already exists", "LayerAlreadyExists"),
        error_row(LayerAssetDoesNotExist{}, "requested layer asset does not exist", "LayerAssetDoesNotExist"),
        error_row(InstanceIsDead{}, "instance is dead", "InstanceIsDead"),
        error_row(AlreadyDead{}, "instance already dead", "AlreadyDead"),
        error_row(NoFontBound{}, "no found was bound with `draw_set_font`", "NoFontBound"),
        error_row(FileAccessOutsideSandbox{}, "file access can only be in assets or LOCAL_DIR", "FileAccessOutsideSandbox"),
        error_row(UnknownObjectEvent{}, "UnknownObjectEvent", "UnknownObjectEvent"),
        error_row(vm::TypeError{"f32", "string"}, "type error, expected f32, found string",
            "TypeError { expected: \"f32\", found: \"string\" }"),
        error_row(vm::BadUserDataType{}, "UserData type mismatch", "BadUserDataType"),
        error_row(vm::MagicReadOnly{}, "cannot write to a read only magic value", "MagicReadOnly"),
        error_row(InstanceArgErr(vm::BadUserDataType{}), "UserData type mismatch", "NotInstanceUserData(BadUserDataType)"),
        error_row(InstanceArgErr(vm::TypeError{"UserData", "integer"}), "type error, expected UserData, found integer",
            "NotUserData(TypeError { expected: \"UserData\", found: \"integer\" })"),
        error_row(PatternLookupErr(tag<"NoFile">, "npcs/*.toml"), "failed to find file from pattern \"npcs/*.toml\"",
            "NoFile(\"npcs/*.toml\")"),
        error_row(PatternLookupErr(tag<"NoValidReplacementFound">, "x"), "failed to find TOML replacements from pattern \"x\"",
            "NoValidReplacementFound(\"x\")"),
        error_row(DuplicateMagicName("c_red"), "magic variable name c_red is not unique", "DuplicateMagicName(\"c_red\")"),
        error_row(MessageError{"assertion failed"}, "assertion failed", "\"assertion failed\""),
        error_row(TwoWayErr<InvalidId, AssetDoesNotExist>(AssetDoesNotExist("rm_x")), "requested asset \"rm_x\" does not exist",
            "Right(AssetDoesNotExist(\"rm_x\"))"),
    });
}

TEST(HostError, DebugTextsQuoteAndEscapeTexts) {
    const struct {
        std::string text;
        std::string debug;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"it's", "\"it's\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"bell\x07", "\"bell\\u{7}\""},
        {"del\x7f", "\"del\\u{7f}\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"bom\xef\xbb\xbf", "\"bom\\u{feff}\""},
        {"nbsp\xc2\xa0", "\"nbsp\\u{a0}\""},
        {"bad\xff", "\"bad\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_text(c.text), c.debug) << c.text;
}

TEST(HostError, CompositesFindTheirVariants) {
    using Err = TwoWayErr<InvalidId, AssetDoesNotExist>;
    Err left(InvalidId("Room"));
    EXPECT_TRUE(left.is<"Left">());
    EXPECT_EQ(left.variant_name(), "Left");
    // Checked before dereferencing, because `get_if` returns a null pointer for any variant the
    // composite does not hold, as the Right lookup below shows.
    ASSERT_NE(left.get_if<"Left">(), nullptr);
    // The first `field()` reaches the `InvalidId` held in Left, and the second reaches its text.
    EXPECT_EQ(left.get_if<"Left">()->field().field(), "Room");
    EXPECT_EQ(left.get_if<"Right">(), nullptr);
}

// A composite holds one variant at a time: copies, moves and assignments across variants carry
// that variant and its fields, and leave the source as it was (a moved-from text may be empty).
TEST(HostError, CompositesKeepTheirVariantThroughCopiesAndAssignments) {
    using Err = TwoWayErr<InvalidId, AssetDoesNotExist>;
    // `debug` appends to an out-parameter, so the lambda collects it into a fresh string for
    // comparison.
    const auto debug = [](const Err& e) {
        std::string out;
        e.debug(out);
        return out;
    };
    const Err left(InvalidId("Room"));
    // A text this long needs its own allocation, so switching between Left and Right must tear
    // down one owning alternative and build the other.
    const Err right(AssetDoesNotExist(std::string(40, 'a')));  // longer than a short string
    Err e = left;
    EXPECT_EQ(debug(e), "Left(InvalidId(\"Room\"))");
    // Assigning a Right over a Left has to change the held variant itself, not just copy fields.
    e = right;
    EXPECT_TRUE(e.is<"Right">());
    EXPECT_EQ(debug(e), debug(right));
    e = left;
    EXPECT_EQ(debug(e), debug(left));
    Err moved = std::move(e);
    EXPECT_EQ(debug(moved), debug(left));
    moved = Err(right);
    EXPECT_EQ(debug(moved), debug(right));
    // The source of two copies still holds its original Left text.
    EXPECT_EQ(debug(left), "Left(InvalidId(\"Room\"))");
}

TEST(HostError, ARuntimeErrorKeepsBothTextsAndSurvivesItsCopies) {
    // Copies of a `RuntimeError` share one object. `same_object` holds for the copy, and
    // `strong_count` counts the holders, dropping from 2 back to 1 when the copy leaves scope.
    vm::RuntimeError first(AnimationDoesNotExit(InvalidId("Font")));
    {
        vm::RuntimeError copy = first;
        EXPECT_TRUE(copy.same_object(first));
        EXPECT_EQ(first.strong_count(), 2u);
    }
    EXPECT_EQ(first.strong_count(), 1u);
    EXPECT_EQ(first.message(), "invalid asset id, required Font");
    EXPECT_EQ(first.debug(), "AnimationDoesNotExit(InvalidId(\"Font\"))");
    // `error_display` prefixes "runtime error: " to the inner error's message.
    EXPECT_EQ(vm::error_display(vm::VmError(first)), "runtime error: invalid asset id, required Font");
}

TEST(HostErrorDeathTest, StopsCarryTheDebugText) {
    // The second argument is a regular expression, so parentheses are escaped. The debug text
    // escapes the inner quote as `\"`, and matching that literal backslash takes `\\` in the
    // regex, written `\\\\` in source.
    EXPECT_DEATH(stop_with("name already existed!", DuplicateMagicName("a\"b")),
                 "name already existed!: DuplicateMagicName\\(\"a\\\\\"b\"\\)");
    // A false first argument selects the "immutable" wording, and the access error prints by its
    // name.
    EXPECT_DEATH(loan_failed(false, "World", FreezeAccessError::Expired),
                 "failed to get immutable access to World: Expired");
}
