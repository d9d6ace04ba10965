/*
 * Checks the SipHash hashers against fixed known answers, and checks that splitting input across
 * several write calls changes nothing. Each case builds a fresh hasher, feeds it bytes with write
 * and compares the result of finish.
 */
#include "anvil/util/siphash.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace anvil::util {
namespace {

// Builds the n-byte string whose byte i has the value i, the message pattern both answer tables
// are keyed to.
std::string counting_bytes(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(i);
    return s;
}

// The reference vectors of the SipHash paper: key 00 01 … 0f, message 00 01 … (n-1).
TEST(SipHash, TwoFourMatchesThePapersVectors) {
    const uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    const uint64_t expected[] = {
        0x726fdb47dd0e0e31, 0x74f839c593dc67fd, 0x0d6c8009d9a94f5a, 0x85676696d7fb7e2d, 0xcf2794e0277187b7,
        0x18765564cd99a68d, 0xcbc9466e58fee3ce, 0xab0200f58b01d137, 0x93f5f5799a932462, 0x9e0082df0ba9e4b0,
        0x7a5dbbc594ddb9f3, 0xf4b32f46226bada7, 0x751e8fbc860ee5fb, 0x14ea5627c0843d90, 0xf723ca908e7af2ee,
        0xa129ca6149be45e5, 0x3f2acc7f57c29bdb,
    };
    // Entry n of the table is the hash of the first n counting bytes, so the loop covers every
    // length from empty to one less than the table's size, crossing the 8-byte block boundary.
    for (size_t n = 0; n < std::size(expected); ++n) {
        SipHasher24 h(k0, k1);
        h.write(counting_bytes(n));
        EXPECT_EQ(h.finish(), expected[n]) << n;
    }
    // A default-constructed hasher that receives no bytes still has a fixed hash.
    SipHasher24 zero;
    EXPECT_EQ(zero.finish(), 0x1e924b9d737700d7ULL);
}

// SipHash-1-3 with both keys zero.
TEST(SipHash, OneThreeKnownAnswers) {
    const std::pair<std::string, uint64_t> cases[] = {
        {"a", 0x407448d2b89b1813}, {"abc", 0xc03bc3a0042630f2}, {counting_bytes(7), 0x2f098ab0c751325a},
        {counting_bytes(8), 0xead411e67ebe2eea}, {counting_bytes(15), 0xf30eb725bb91c9ea},
        {counting_bytes(16), 0x8972188433a5c5b7}, {"velmora\xff", 0xbe71bdf0f76cfe35},
    };
    for (const auto& [text, hash] : cases) {
        SipHasher13 h;
        h.write(text);
        EXPECT_EQ(h.finish(), hash) << text.size();
    }
}

// Feeding in pieces of any size gives the hash of the whole.
TEST(SipHash, PiecesGiveTheSameHash) {
    const std::string text = counting_bytes(41);
    SipHasher13 whole;
    whole.write(text);
    for (size_t cut1 = 0; cut1 <= text.size(); cut1 += 3)
        for (size_t cut2 = cut1; cut2 <= text.size(); cut2 += 5) {
            SipHasher13 h;
            h.write(text.substr(0, cut1));
            h.write(text.substr(cut1, cut2 - cut1));
            h.write(text.substr(cut2));
            // whole.finish() is called once per case, so the test expects finish to give the same
            // value every time. The cuts step by 3 and 5 and include empty pieces; for example,
            // cut1 = cut2 = 0 gives two empty writes and then the whole text.
            EXPECT_EQ(h.finish(), whole.finish()) << cut1 << " " << cut2;
        }
}

}  // namespace
}  // namespace anvil::util
