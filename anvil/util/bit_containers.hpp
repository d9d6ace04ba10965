#pragma once
// Bit sets over bytes: bit i is bit (i mod 8), least significant first, of byte (i div 8).

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "anvil/util/fatal.hpp"

namespace anvil::util {

class BitSlice {
public:
    BitSlice() = default;
    explicit BitSlice(size_t bits) : bytes_((bits + 7) / 8, 0) {}

    bool get(size_t i) const {
        size_t byte = i >> 3;
        return byte < bytes_.size() && ((bytes_[byte] >> (i & 7)) & 1u);
    }
    // Sets bit i, growing the byte vector with zero bytes when i is beyond it.
    void set(size_t i) {
        size_t byte = i >> 3;
        if (byte >= bytes_.size()) bytes_.resize(byte + 1, 0);
        bytes_[byte] |= uint8_t(1u << (i & 7));
    }
    // Sets bit i and reports whether it was clear before.
    bool insert(size_t i) {
        if (get(i)) return false;
        set(i);
        return true;
    }
    void reset(size_t i) {
        size_t byte = i >> 3;
        if (byte < bytes_.size()) bytes_[byte] &= uint8_t(~(1u << (i & 7)));
    }
    void assign(size_t i, bool on) { on ? set(i) : reset(i); }
    void clear_all() { std::fill(bytes_.begin(), bytes_.end(), uint8_t(0)); }
    void clear() { bytes_.clear(); }
    // Grows the byte vector so that `bits` bits fit, without changing any bit.
    void reserve_bits(size_t bits) {
        size_t need = (bits + 7) / 8;
        if (need > bytes_.size()) bytes_.resize(need, 0);
    }

    size_t bit_len() const {
        if (bytes_.size() > (SIZE_MAX >> 3)) fatal("overflow in BitSlice::bit_len");
        return bytes_.size() * 8;
    }
    size_t byte_len() const { return bytes_.size(); }
    bool any() const {
        for (uint8_t b : bytes_)
            if (b) return true;
        return false;
    }
    size_t count() const {
        size_t n = 0;
        for (uint8_t b : bytes_) n += size_t(__builtin_popcount(b));
        return n;
    }

    // The indexes in [lo, hi] whose bit is clear, highest first.
    std::vector<uint8_t> clear_bits_desc(uint8_t lo, uint8_t hi) const {
        std::vector<uint8_t> out;
        for (int i = hi; i >= int(lo); --i)
            if (!get(size_t(i))) out.push_back(uint8_t(i));
        return out;
    }

    // Calls f(i) for every set bit, ascending.
    template <class F>
    void for_each_set(F&& f) const {
        for (size_t b = 0; b < bytes_.size(); ++b) {
            uint32_t v = bytes_[b];
            while (v) {
                int t = __builtin_ctz(v);
                f(b * 8 + size_t(t));
                v &= v - 1;
            }
        }
    }

    friend bool operator==(const BitSlice&, const BitSlice&) = default;

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace anvil::util
