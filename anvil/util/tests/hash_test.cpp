#include "anvil/util/hash.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

using anvil::util::hash_bytes;
using anvil::util::hash_joined;
using anvil::util::HashState;

namespace {

std::string text_of_length(size_t len, uint32_t salt) {
    std::string t(len, '\0');
    uint32_t x = 2463534242u ^ salt;
    for (char& c : t) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return t;
}

}  // namespace

// A text read as two pieces hashes exactly as the whole text: every length through several
// rounds of the block loops, every place of the cut (including the empty pieces), two seeds.
TEST(Hash, TwoPiecesHashLikeTheJoinedText) {
    for (uint64_t seed : {uint64_t(0), uint64_t(0x9e3779b97f4a7c15ull)}) {
        for (size_t len = 0; len <= 150; ++len) {
            const std::string whole = text_of_length(len, uint32_t(len));
            const uint64_t expected = hash_bytes(whole, seed);
            for (size_t cut = 0; cut <= len; ++cut) {
                const std::string a = whole.substr(0, cut), b = whole.substr(cut);
                ASSERT_EQ(hash_joined(a, b, seed), expected) << "length " << len << ", cut at " << cut;
            }
        }
    }
}

// Going on from the state the left piece's hash kept gives the hash of the whole text, and keeps
// the state the whole text's own hash keeps (so joins can be chained).
TEST(Hash, JoiningGoesOnFromTheLeftPiecesState) {
    for (size_t len = 0; len <= 200; ++len) {
        const std::string whole = text_of_length(len, uint32_t(len) * 31);
        HashState whole_state;
        const uint64_t expected = hash_bytes(whole, whole_state);
        ASSERT_EQ(expected, hash_bytes(whole)) << "length " << len;
        for (size_t cut = 0; cut <= len; ++cut) {
            const std::string a = whole.substr(0, cut), b = whole.substr(cut);
            HashState a_state, kept;
            hash_bytes(a, a_state);
            ASSERT_EQ(hash_joined(a, a_state, b, kept), expected) << "length " << len << ", cut at " << cut;
            EXPECT_EQ(kept.seed, whole_state.seed) << "length " << len << ", cut at " << cut;
            EXPECT_EQ(kept.s1, whole_state.s1) << "length " << len << ", cut at " << cut;
        }
    }
}

// Pieces are read only within their own bytes: each piece sits in a heap block of exactly its
// size (the sanitizer build catches a read past either end), at every length and cut, both with
// and without the left piece's kept state.
TEST(Hash, JoinedPiecesAreReadOnlyWithinTheirBytes) {
    for (size_t len = 0; len <= 80; ++len) {
        const std::string whole = text_of_length(len, uint32_t(len) * 7 + 1);
        HashState whole_state;
        const uint64_t expected = hash_bytes(whole, whole_state);
        for (size_t cut = 0; cut <= len; ++cut) {
            const std::unique_ptr<char[]> a(new char[cut]), b(new char[len - cut]);
            std::memcpy(a.get(), whole.data(), cut);
            std::memcpy(b.get(), whole.data() + cut, len - cut);
            const std::string_view left(a.get(), cut), right(b.get(), len - cut);
            HashState a_state, kept;
            hash_bytes(left, a_state);
            ASSERT_EQ(hash_joined(left, right), expected) << "length " << len << ", cut at " << cut;
            ASSERT_EQ(hash_joined(left, a_state, right, kept), expected) << "length " << len << ", cut at " << cut;
            EXPECT_EQ(kept.seed, whole_state.seed) << "length " << len << ", cut at " << cut;
        }
    }
}

// Texts that differ in one byte anywhere, or only in length, hash apart.
TEST(Hash, OneByteOrOneLengthApartHashApart) {
    std::set<uint64_t> seen;
    size_t count = 0;
    for (size_t len = 0; len <= 70; ++len) {
        const std::string base(len, 'a');
        seen.insert(hash_bytes(base));
        ++count;
        for (size_t at = 0; at < len; ++at) {
            std::string t = base;
            t[at] = 'b';
            seen.insert(hash_bytes(t));
            ++count;
        }
    }
    EXPECT_EQ(seen.size(), count);
}
