// Event keys compare and hash by their case-folded form; the index keeps the first text of a key.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiln/fmod_audio/event_key.hpp"

namespace kiln::fmod_audio {
namespace {

api::Guid guid(std::uint32_t n) { return api::Guid{n, 0, 0, {}}; }

TEST(EventKey, EqualityFollowsFullCaseFolding) {
    const struct {
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"event:/Sfx/Door", "event:/sfx/door", true},
        {"Sfx/Door", "SFX/DOOR", true},
        {"", "", true},
        {"Straße", "STRASSE", true},
        {"\u1E9E", "ss", true},             // capital sharp s
        {"MÚSICA/ẞ", "música/ss", true},
        {"\u212A", "k", true},              // Kelvin sign
        {"\uFB01", "FI", true},             // fi ligature
        {"ΣΊΣΥΦΟΣ", "σίσυφοσ", true},
        {"ς", "σ", true},                   // final sigma folds to sigma
        {"a", "b", false},
        {"ab", "abc", false},
        {"ss", "s", false},
        {"İ", "i", false},                  // folds to i with a combining dot
        {"Door", "Door ", false},
        {"", "a", false},
    };
    for (const auto& c : cases) {
        const EventKey a = EventKey::borrowed(c.a);
        const EventKey b = EventKey::borrowed(c.b);
        EXPECT_EQ(a == b, c.equal) << c.a << " | " << c.b;
        EXPECT_EQ(b == a, c.equal) << c.a << " | " << c.b;
        if (c.equal) {
            EXPECT_EQ(a.hash(12345), b.hash(12345)) << c.a << " | " << c.b;
            EXPECT_EQ(a.folded(), b.folded());
        }
    }
    EXPECT_TRUE(EventKey::borrowed("Sfx/Door").is_ascii());
    EXPECT_FALSE(EventKey::borrowed("Música").is_ascii());
    EXPECT_EQ(EventKey::borrowed("MÚSICA/Straße").folded(), "música/strasse");
}

TEST(EventKey, LongTextsFoldWhole) {
    // Past the inline buffer, with ASCII and other characters interleaved.
    std::string upper, lower;
    for (int i = 0; i < 1500; ++i) {
        upper += "Ä";
        lower += "ä";
        if (i % 7 == 0) {
            upper += "X";
            lower += "x";
        }
    }
    EXPECT_TRUE(EventKey::borrowed(upper) == EventKey::borrowed(lower));
    EXPECT_EQ(EventKey::borrowed(upper).folded(), lower);
    EXPECT_FALSE(EventKey::borrowed(upper) == EventKey::borrowed(lower + "ä"));
    // One run of 3,000 bytes without ASCII, folded in pieces.
    std::string run_upper, run_lower;
    for (int i = 0; i < 1000; ++i) {
        run_upper += i % 2 ? "Ä" : "ẞ";
        run_lower += i % 2 ? "ä" : "ss";
    }
    EXPECT_EQ(EventKey::borrowed(run_upper).folded(), run_lower);
    EXPECT_TRUE(EventKey::borrowed(run_upper) == EventKey::borrowed(run_lower));
    const std::string ascii(3000, 'Q');
    EXPECT_TRUE(EventKey::borrowed(ascii) == EventKey::borrowed(std::string(3000, 'q')));
}

TEST(EventIndex, FindsEveryFoldedFormAndKeepsTheFirstText) {
    EventIndex index;
    index.insert("Sfx/Door", guid(1));
    index.insert("event:/Sfx/Door", guid(1));
    index.insert("Música/Straße", guid(2));
    for (std::string_view path : {"Sfx/Door", "sfx/door", "SFX/DOOR", "event:/sfx/DOOR"})
        EXPECT_EQ(index.find(path), guid(1)) << path;
    for (std::string_view path : {"música/strasse", "MÚSICA/STRAẞE", "Música/Straße"}) EXPECT_EQ(index.find(path), guid(2));
    EXPECT_FALSE(index.contains("Sfx/Doors"));
    EXPECT_FALSE(index.contains("event:/Música"));

    // An equal key takes the new GUID but keeps the text it was first stored with.
    index.insert("SFX/DOOR", guid(3));
    EXPECT_EQ(index.size(), 3u);
    EXPECT_EQ(index.find("sfx/door"), guid(3));
    EXPECT_EQ(index.stored_text("sfx/door"), "Sfx/Door");
}

TEST(EventIndex, SeedsDoNotChangeWhatIsFound) {
    for (std::uint64_t seed : {0ull, 1ull, 0xdeadbeefull}) {
        EventIndex index(seed);
        for (std::uint32_t i = 0; i < 200; ++i) index.insert("event:/Sfx/Step" + std::to_string(i), guid(i));
        for (std::uint32_t i = 0; i < 200; ++i) EXPECT_EQ(index.find("EVENT:/SFX/STEP" + std::to_string(i)), guid(i));
        for (std::uint32_t i = 200; i < 400; ++i) EXPECT_FALSE(index.contains("event:/Sfx/Step" + std::to_string(i)));
        EXPECT_EQ(index.size(), 200u);
    }
}

// Folded forms up to 32 bytes sit in their entries, longer ones elsewhere: lengths around that
// bound, and texts whose forms grow or shrink under folding, are all found and told apart.
TEST(EventIndex, FormsOfEveryLengthAreFoundAndToldApart) {
    EventIndex index(7);
    std::vector<std::string> texts;
    for (std::size_t n : {1u, 30u, 31u, 32u, 33u, 34u, 64u, 300u}) {
        texts.push_back(std::string(n, 'A'));
        texts.push_back(std::string(n - 1, 'a') + "B");
        texts.push_back(std::string(n, 'x') + "ß");  // folds to "ss"
        texts.push_back(std::string(n, 'y') + "İ");  // folds to three bytes, one more
    }
    for (std::size_t i = 0; i < texts.size(); ++i) index.insert(texts[i], guid(std::uint32_t(i)));
    ASSERT_EQ(index.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(index.find(texts[i]), guid(std::uint32_t(i))) << texts[i];
        const std::string& t = texts[i];
        // The same key in other letters; one byte more, or another first byte, is another key.
        std::string upper;
        for (char ch : t) upper += (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch;
        EXPECT_EQ(index.find(upper), guid(std::uint32_t(i))) << upper;
        EXPECT_FALSE(index.contains(t + "#")) << t;
        EXPECT_FALSE(index.contains("#" + t.substr(1))) << t;
    }
    EXPECT_EQ(index.find(std::string(32, 'x') + "SS"), guid(14));
}

// A word attached to a key stays with it until the key takes another GUID or all are detached.
TEST(EventIndex, AttachedWordsStayWithTheirKeys) {
    EventIndex index(3);
    index.insert("event:/Sfx/Door", guid(1));
    index.insert("event:/Sfx/Step", guid(2));
    const auto door = index.lookup("EVENT:/SFX/DOOR");
    ASSERT_TRUE(door.has_value());
    EXPECT_EQ(door->guid, guid(1));
    EXPECT_EQ(door->attached, 0u);
    index.attach(door->position, 0xd00d);
    const auto step = index.lookup("event:/sfx/step");
    index.attach(step->position, 0x57e9);
    EXPECT_EQ(index.lookup("event:/Sfx/Door")->attached, 0xd00du);
    EXPECT_EQ(index.lookup("event:/Sfx/Step")->attached, 0x57e9u);
    // Growing the table moves no entry's word.
    for (std::uint32_t i = 0; i < 100; ++i) index.insert("event:/Other" + std::to_string(i), guid(100 + i));
    EXPECT_EQ(index.lookup("event:/Sfx/Door")->attached, 0xd00du);
    // A new GUID drops the word.
    index.insert("event:/SFX/Door", guid(9));
    EXPECT_EQ(index.lookup("event:/Sfx/Door")->guid, guid(9));
    EXPECT_EQ(index.lookup("event:/Sfx/Door")->attached, 0u);
    EXPECT_EQ(index.lookup("event:/Sfx/Step")->attached, 0x57e9u);
    index.detach_all();
    EXPECT_EQ(index.lookup("event:/Sfx/Step")->attached, 0u);
    EXPECT_EQ(index.lookup("event:/Sfx/Step")->guid, guid(2));
}

}  // namespace
}  // namespace kiln::fmod_audio
