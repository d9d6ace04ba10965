/*
 * Tests the JSON record form of actions. The tests pin each kind's exact serialized text,
 * round-trip thousands of random actions through write and read, and fix which inputs the reader
 * accepts or rejects. every_kind lists one action per kind in ActionKind order, and TextForms
 * pairs them with its expected texts by index. Random actions are also re-read from a rearranged
 * text carrying unknown keys, which tests that the reader looks up keys by name rather than by
 * position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "anvil/stdlib/json_reader.hpp"
#include "t2/action/action_record.hpp"

using namespace t2;

namespace {

using K = ActionKind;

// A JSON syntax error is wrapped into the same JsonShapeError type as a shape error, so each case
// checks a single result type.
anvil::Result<Action, JsonShapeError> read_action(const std::string& text) {
    auto tree = JsonTree::parse(text);
    if (!tree) return anvil::unexpected(JsonShapeError{tree.error()});
    return deserialize_action(tree->root());
}

std::string text_of(const Action& action) {
    std::string out;
    serialize_action_text(out, action);
    return out;
}

// One action of every kind, with texts that need escapes and numbers at their limits.
std::vector<Action> every_kind() {
    // The order must follow ActionKind, since TextForms checks actions[i].kind() == ActionKind(i).
    // The gold and blackout amounts are int64_t's minimum and maximum.
    return {
        Action::make<K::Item>(ItemsData{"apple", 3}),
        Action::make<K::Gold>(int64_t(-9223372036854775807ll - 1)),
        Action::make<K::HeartPoints>(HeartPointData{"alice", 0.1f}),
        Action::make<K::Animation>(AnimationData{"bob", "wave"}),
        Action::make<K::Outfit>(OutfitData{"bob", "winter coat"}),
        Action::make<K::Bark>(BarkRequestData{std::nullopt, "hello", BubbleKind::Thought}),
        Action::make<K::UnlockRecipe>("pie"),
        Action::make<K::Cutscene>("intro \"one\"\n"),
        Action::make<K::Activity>(ActivityData{"carol", "fishing"}),
        Action::make<K::Routine>(RoutineData{std::nullopt, std::nullopt}),
        Action::make<K::CanTalk>(std::nullopt),
        Action::make<K::SpokeTo>(std::optional<std::string>("dave")),
        Action::make<K::Speaker>("Alice"),
        Action::make<K::Portrait>("alice_happy"),
        Action::make<K::Effect>("shake"),
        Action::make<K::NoSpeaker>(),
        Action::make<K::RenameSpeaker>("\xe2\x98\x83"),
        Action::make<K::Prop>(Point{"town", "well"}),
        Action::make<K::DestroyProp>(Point{"farm", "barn/door"}),
        Action::make<K::Blackout>(int64_t(9223372036854775807ll)),
    };
}

// A random action of a random kind.
Action random_action(std::mt19937_64& rng) {
    // Joins zero to three pieces, because rng() % 4 gives 0..3, so empty texts occur. The pieces
    // include quotes, backslashes, newlines, slashes and bytes outside printable ASCII.
    auto text = [&]() {
        static const std::string pieces[] = {"a", "b c", "\"", "\\", "\n", "\xc3\xa9", "\x01", "/", "x_y", ""};
        std::string out;
        for (int n = int(rng() % 4); n > 0; --n) out += pieces[rng() % std::size(pieces)];
        return out;
    };
    // About one call in three gives no value.
    auto maybe = [&]() { return rng() % 3 == 0 ? std::nullopt : std::optional<std::string>(text()); };
    // Mixes a full-range value, small values in -50..49, and both int64_t limits.
    auto integer = [&]() {
        switch (rng() % 4) {
            case 0: return int64_t(rng());
            case 1: return int64_t(rng() % 100) - 50;
            case 2: return std::numeric_limits<int64_t>::min();
            default: return std::numeric_limits<int64_t>::max();
        }
    };
    // A float is drawn from random bits and redrawn until it is finite, since a non-finite amount
    // is written as null and does not read back. Half the time it is replaced by a quarter step
    // between -2.5 and 2.5.
    auto amount = [&]() {
        float f;
        do {
            uint32_t bits = uint32_t(rng());
            std::memcpy(&f, &bits, sizeof f);
        } while (!std::isfinite(f));
        return rng() % 2 ? f : float(int(rng() % 21) - 10) / 4;
    };
    // The kind is drawn below kActionKindCount, and the return after the switch covers a value
    // outside the listed cases.
    switch (K(rng() % kActionKindCount)) {
        case K::Item: return Action::make<K::Item>(ItemsData{text(), integer()});
        case K::Gold: return Action::make<K::Gold>(integer());
        case K::HeartPoints: return Action::make<K::HeartPoints>(HeartPointData{maybe(), amount()});
        case K::Animation: return Action::make<K::Animation>(AnimationData{text(), text()});
        case K::Outfit: return Action::make<K::Outfit>(OutfitData{text(), text()});
        case K::Bark:
            return Action::make<K::Bark>(
                BarkRequestData{maybe(), text(), rng() % 2 ? BubbleKind::Speech : BubbleKind::Thought});
        case K::UnlockRecipe: return Action::make<K::UnlockRecipe>(text());
        case K::Cutscene: return Action::make<K::Cutscene>(text());
        case K::Activity: return Action::make<K::Activity>(ActivityData{maybe(), text()});
        case K::Routine: return Action::make<K::Routine>(RoutineData{maybe(), maybe()});
        case K::CanTalk: return Action::make<K::CanTalk>(maybe());
        case K::SpokeTo: return Action::make<K::SpokeTo>(maybe());
        case K::Speaker: return Action::make<K::Speaker>(text());
        case K::Portrait: return Action::make<K::Portrait>(text());
        case K::Effect: return Action::make<K::Effect>(text());
        case K::NoSpeaker: return Action::make<K::NoSpeaker>();
        case K::RenameSpeaker: return Action::make<K::RenameSpeaker>(text());
        case K::Prop: return Action::make<K::Prop>(Point{text(), text()});
        case K::DestroyProp: return Action::make<K::DestroyProp>(Point{text(), text()});
        case K::Blackout: return Action::make<K::Blackout>(integer());
    }
    return Action::make<K::NoSpeaker>();
}

// The same record with "content" first, unknown keys before, between and after the two, and the
// payload's members in byte order (as a JSON value library writes them).
std::string shuffled_text(const Action& action, std::mt19937_64& rng) {
    // The junk includes near misses of the real keys ("Type", "contents") and a nested object
    // shaped like an action, all of which the reader has to skip for the round trip to match.
    static const std::string junk[] = {R"("x":1)", R"("note":{"type":"gold","content":[1,2]})", R"("z":null)",
                                       R"("Type":"item")", R"("contents":"x")"};
    std::string content;
    serialize_action_content(content, action);
    // An empty content string, as for no_speaker, leaves the content key out entirely.
    if (!content.empty()) {
        auto value = anvil::stdlib::read_json(content);
        EXPECT_TRUE(value.has_value()) << content;
        content = anvil::stdlib::to_json_text(*value);
    }
    // The layout is junk, content, junk, type, junk, so "content" always comes before "type", the
    // reverse of the serializer's order.
    std::string out = "{" + junk[rng() % std::size(junk)] + ",";
    if (!content.empty()) out += "\"content\":" + content + "," + junk[rng() % std::size(junk)] + ",";
    out += "\"type\":\"" + std::string(action_name(action.kind())) + "\"," + junk[rng() % std::size(junk)] + "}";
    return out;
}

}  // namespace

TEST(ActionRecord, TextForms) {
    const std::string expected[] = {
        R"({"type":"item","content":{"item_id":"apple","count":3}})",
        R"({"type":"gold","content":-9223372036854775808})",
        R"({"type":"heart_points","content":{"npc":"alice","amount":0.1}})",
        R"({"type":"animation","content":{"npc":"bob","animation":"wave"}})",
        R"({"type":"outfit","content":{"npc":"bob","outfit":"winter coat"}})",
        R"({"type":"bark","content":{"npc":null,"bark":"hello","bubble":"thought"}})",
        R"({"type":"unlock_recipe","content":"pie"})",
        R"({"type":"cutscene","content":"intro \"one\"\n"})",
        R"({"type":"activity","content":{"npc":"carol","activity_id":"fishing"}})",
        R"({"type":"routine","content":{"npc":null,"routine_id":null}})",
        R"({"type":"can_talk","content":null})",
        R"({"type":"spoke_to","content":"dave"})",
        R"({"type":"speaker","content":"Alice"})",
        R"({"type":"portrait","content":"alice_happy"})",
        R"({"type":"effect","content":"shake"})",
        R"({"type":"no_speaker"})",
        "{\"type\":\"rename_speaker\",\"content\":\"\xe2\x98\x83\"}",
        R"({"type":"prop","content":{"location_id":"town","point_name":"well"}})",
        R"({"type":"destroy_prop","content":{"location_id":"farm","point_name":"barn/door"}})",
        R"({"type":"blackout","content":9223372036854775807})",
    };
    std::vector<Action> actions = every_kind();
    // Asserting the size first keeps expected[i] within the twenty texts listed.
    ASSERT_EQ(actions.size(), kActionKindCount);
    for (size_t i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i].kind(), ActionKind(i));
        EXPECT_EQ(text_of(actions[i]), expected[i]);
        auto back = read_action(expected[i]);
        ASSERT_TRUE(back.has_value()) << expected[i] << ": " << back.error().message;
        EXPECT_EQ(*back, actions[i]) << expected[i];
    }
    // A whole-number float is written with a decimal point, 5.0 rather than 5, and a missing npc
    // is written as null. Above, 0.1f is written as 0.1.
    EXPECT_EQ(text_of(Action::make<K::HeartPoints>(HeartPointData{std::nullopt, 5.0f})),
              R"({"type":"heart_points","content":{"npc":null,"amount":5.0}})");
}

// Every action written reads back equal, also with the keys swapped and unknown keys around.
TEST(ActionRecord, RandomActionsRoundTrip) {
    // The fixed seed makes any failure reproducible; each iteration checks both the plain text and
    // a shuffled variant.
    std::mt19937_64 rng(46);
    for (int i = 0; i < 4000; ++i) {
        Action action = random_action(rng);
        std::string text = text_of(action);
        auto back = read_action(text);
        ASSERT_TRUE(back.has_value()) << text << ": " << back.error().message;
        ASSERT_EQ(*back, action) << text;
        std::string shuffled = shuffled_text(action, rng);
        auto again = read_action(shuffled);
        ASSERT_TRUE(again.has_value()) << shuffled << ": " << again.error().message;
        ASSERT_EQ(*again, action) << shuffled;
    }
}

TEST(ActionRecord, ReaderEdgeCases) {
    struct Case {
        std::string text;
        std::optional<Action> action;  // none: the read fails
    };
    // Accepted: content left out where it is optional, a missing optional npc, and an integer
    // amount for a float. Rejected: floats or -0 for integers, values beyond int64_t or float
    // range, duplicate keys, wrong-case names, missing required members, and non-object forms.
    const Case cases[] = {
        {R"({"type":"no_speaker"})", Action::make<K::NoSpeaker>()},
        {R"({"type":"no_speaker","content":null})", Action::make<K::NoSpeaker>()},
        {R"({"type":"no_speaker","content":{}})", std::nullopt},
        {R"({"type":"can_talk"})", Action::make<K::CanTalk>(std::nullopt)},
        {R"({"content":null,"type":"spoke_to"})", Action::make<K::SpokeTo>(std::nullopt)},
        {R"({"type":"can_talk","content":5})", std::nullopt},
        {R"({"type":"item"})", std::nullopt},
        {R"({"content":"x"})", std::nullopt},
        {R"({"content":{"count":2,"item_id":"a"},"type":"item"})", Action::make<K::Item>(ItemsData{"a", 2})},
        {R"({"q":1,"type":"gold","r":[{}],"content":4,"s":"t"})", Action::make<K::Gold>(int64_t(4))},
        {R"({"type":"Gold","content":4})", std::nullopt},
        {R"({"type":"gold","content":4.0})", std::nullopt},
        {R"({"type":"gold","content":4e0})", std::nullopt},
        {R"({"type":"gold","content":-0})", std::nullopt},
        {R"({"type":"gold","content":9223372036854775808})", std::nullopt},
        {R"({"type":"gold","content":-9223372036854775809})", std::nullopt},
        {R"({"type":"item","content":{"item_id":"a","count":1.5}})", std::nullopt},
        {R"({"type":"item","content":{"item_id":"a","count":18446744073709551616}})", std::nullopt},
        {R"({"type":"heart_points","content":{"amount":3}})",
         Action::make<K::HeartPoints>(HeartPointData{std::nullopt, 3.0f})},
        {R"({"type":"heart_points","content":{"npc":"a"}})", std::nullopt},
        {R"({"type":"heart_points","content":{"amount":1e39}})", std::nullopt},
        {R"({"type":"heart_points","content":{"npc":null,"amount":null}})", std::nullopt},
        {R"({"type":"routine","content":{}})", Action::make<K::Routine>(RoutineData{})},
        {R"({"type":"item","content":{"item_id":"a","item_id":"a","count":1}})", std::nullopt},
        {R"({"type":"gold","type":"gold","content":1})", std::nullopt},
        {R"({"type":"gold","content":1,"content":1})", std::nullopt},
        {R"({"type":"bark","content":{"bark":"b","bubble":"talk"}})", std::nullopt},
        {R"({"type":"bark","content":{"bark":"b","bubble":"Speech"}})", std::nullopt},
        {R"({"type":"bark","content":{"bark":"b","bubble":"speech"}})",
         Action::make<K::Bark>(BarkRequestData{std::nullopt, "b", BubbleKind::Speech})},
        {R"({"type":"bark","content":{"bark":"b"}})", std::nullopt},
        // Only the object forms are read.
        {R"(["gold",4])", std::nullopt},
        {R"({"type":{"gold":null},"content":4})", std::nullopt},
        {R"({"type":"prop","content":["town","well"]})", std::nullopt},
        {R"({"type":"animation","content":{"animation":"wave"}})", std::nullopt},
        {R"("no_speaker")", std::nullopt},
    };
    for (const Case& c : cases) {
        auto read = read_action(c.text);
        if (!c.action) {
            // The streamed text_of(*read) is only evaluated when the expectation fails, that is
            // when read holds a value, so it never dereferences an error.
            EXPECT_FALSE(read.has_value()) << c.text << " read as " << text_of(*read);
            continue;
        }
        ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().message;
        EXPECT_EQ(*read, *c.action) << c.text;
    }
    // An amount that is not finite is written as null, which does not read back.
    std::string infinite = text_of(
        Action::make<K::HeartPoints>(HeartPointData{std::nullopt, std::numeric_limits<float>::infinity()}));
    EXPECT_EQ(infinite, R"({"type":"heart_points","content":{"npc":null,"amount":null}})");
    EXPECT_FALSE(read_action(infinite).has_value());
}

TEST(ActionRecord, VariantNames) {
    // Every name in kActionNames maps back to the kind at its index, and names match exactly, so
    // "Item" fails.
    for (size_t i = 0; i < kActionKindCount; ++i)
        EXPECT_EQ(*action_variant_from_name(kActionNames[i]), ActionKind(i));
    EXPECT_FALSE(action_variant_from_name("Item").has_value());
    EXPECT_FALSE(action_variant_from_name("").has_value());
    // Only the first 25 characters are compared, which runs through the comma after the quoted
    // name.
    EXPECT_EQ(action_variant_from_name("gold ").error().message.substr(0, 25), "unknown variant `gold `, ");
}
