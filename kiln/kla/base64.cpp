/*
 * Implements the strict base64 codec. Encoding writes each whole group of three bytes as four
 * symbols and pads the last group. Decoding first screens a lone trailing byte. It then decodes
 * every quad but the last in a fast loop, which falls back to a per-byte scan only when a byte is
 * invalid. Finally it checks the last quad's symbols, padding count and unused bits before writing
 * one to three bytes.
 */
#include "kiln/kla/base64.hpp"

#include <array>

#include <fmt/format.h>

#include "anvil/util/white_space.hpp"

namespace kiln::kla {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Every valid symbol decodes to 0..63, so the high bits of this value mark an invalid byte in one
// test.
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = '=';

// Built at compile time. '=' is not in the alphabet, so it also maps to kInvalid and the decoder
// handles it by comparing against kPad.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) v = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

Base64Error invalid_symbol(std::size_t offset, std::uint8_t byte) {
    return {Base64Error::Kind::InvalidSymbol, offset, byte, 0};
}

// Reads the byte as unsigned, so a byte above 127 indexes the 256-entry table rather than a
// negative position.
std::uint8_t byte_at(std::string_view text, std::size_t i) { return static_cast<std::uint8_t>(text[i]); }

}  // namespace

std::string Base64Error::message() const {
    switch (kind) {
        case Kind::InvalidSymbol: return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
        case Kind::InvalidLength: return fmt::format("Invalid input length: {}", length);
        case Kind::InvalidLastSymbol: return fmt::format("Invalid last symbol {}, offset {}.", byte, offset);
        case Kind::InvalidPadding: return "Invalid padding";
    }
    return {};
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Four symbols for every started group of three bytes; for example, 5 bytes give (5 + 2) / 3 *
    // 4 = 8 characters.
    out.resize((bytes.size() + 2) / 3 * 4);
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes remain. The missing low bytes are zero, so the final symbols carry no
        // set bits beyond the data.
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0u);
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return out;
}

anvil::Result<void, Base64Error> base64_decode_into(std::string_view text, std::vector<std::uint8_t>& out) {
    const std::size_t n = text.size();
    const std::size_t rem = n % 4;
    // A lone trailing byte outside the alphabet (often a line end) is reported before anything
    // else, as the most useful message.
    if (rem == 1) {
        const std::uint8_t last = byte_at(text, n - 1);
        // Any other byte in this position goes on to the tail loop and ends in InvalidLength.
        if (last != kPad && kDecode[last] == kInvalid) return anvil::unexpected(invalid_symbol(n - 1, last));
    }
    // Every quad but the last (which may hold padding) is decoded whole.
    std::size_t body = n - rem;
    // With a length divisible by four, the whole last quad is kept back for the tail checks.
    // Otherwise the last one to three bytes form the tail; for example, length 10 gives body 8 and
    // a two-byte tail.
    if (rem == 0) body = body >= 4 ? body - 4 : 0;

    // Room for the body's bytes plus up to three from the tail; the excess is trimmed at the end.
    out.resize(body / 4 * 3 + 3);
    std::uint8_t* o = out.data();
    for (std::size_t i = 0; i < body; i += 4) {
        const std::uint8_t a = kDecode[byte_at(text, i)], b = kDecode[byte_at(text, i + 1)];
        const std::uint8_t c = kDecode[byte_at(text, i + 2)], d = kDecode[byte_at(text, i + 3)];
        // The slower scan runs only to find and report the first invalid byte of this quad.
        if (((a | b | c | d) & 0xC0) != 0) {  // only an invalid byte has the high bits
            for (std::size_t k = 0; k < 4; ++k)
                if (kDecode[byte_at(text, i + k)] == kInvalid) return anvil::unexpected(invalid_symbol(i + k, byte_at(text, i + k)));
        }
        const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        *o++ = static_cast<std::uint8_t>(v >> 16);
        *o++ = static_cast<std::uint8_t>(v >> 8);
        *o++ = static_cast<std::uint8_t>(v);
    }

    // The last one to four bytes.
    std::uint8_t morsels[4] = {0, 0, 0, 0};
    std::size_t morsel_count = 0;
    std::size_t padding = 0;
    std::size_t first_padding = 0;
    std::uint8_t last_symbol = 0;
    for (std::size_t i = body; i < n; ++i) {
        const std::uint8_t b = byte_at(text, i);
        if (b == kPad) {
            // Padding may only follow two or three symbols of the last quad.
            if (i - body < 2) return anvil::unexpected(invalid_symbol(i, b));
            if (padding == 0) first_padding = i;
            ++padding;
            continue;
        }
        // A symbol after padding is reported at the first '=', not at the symbol itself.
        if (padding > 0) return anvil::unexpected(invalid_symbol(first_padding, kPad));
        last_symbol = b;
        const std::uint8_t m = kDecode[b];
        if (m == kInvalid) return anvil::unexpected(invalid_symbol(i, b));
        morsels[morsel_count++] = m;
    }
    // Empty input skips this check. With no symbols or padding, it passes every later check and
    // yields no bytes.
    if (n > 0 && morsel_count < 2)
        return anvil::unexpected(Base64Error{Base64Error::Kind::InvalidLength, 0, 0, body + morsel_count});
    // Unpadded input also fails here: a 10-byte text leaves two symbols and no '=' in the tail,
    // and 2 % 4 is not zero.
    if ((padding + morsel_count) % 4 != 0) return anvil::unexpected(Base64Error{Base64Error::Kind::InvalidPadding});

    const std::size_t tail_bytes = morsel_count * 6 / 8;
    std::uint32_t v = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                      (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
    // Masks every bit below the tail's bytes. For example, with two symbols of values 16 and 17, v
    // is 0x41100000 and the mask is 0x00FFFFFF. Their overlap, 0x00100000, makes this an invalid
    // last symbol.
    const std::uint32_t unused = ~std::uint32_t{0} >> (tail_bytes * 8);
    if ((v & unused) != 0)
        return anvil::unexpected(
            Base64Error{Base64Error::Kind::InvalidLastSymbol, body + morsel_count - 1, last_symbol, 0});
    for (std::size_t k = 0; k < tail_bytes; ++k) {
        *o++ = static_cast<std::uint8_t>(v >> 24);
        v <<= 8;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return {};
}

anvil::Result<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    ANVIL_TRY(base64_decode_into(text, out));
    return out;
}

anvil::Result<void, Base64Error> base64_decode_trimmed_into(std::string_view text, std::vector<std::uint8_t>& out) {
    return base64_decode_into(anvil::util::trim_white_space(text), out);
}

anvil::Result<std::vector<std::uint8_t>, Base64Error> base64_decode_trimmed(std::string_view text) {
    return base64_decode(anvil::util::trim_white_space(text));
}

}  // namespace kiln::kla
