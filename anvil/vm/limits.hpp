#pragma once
// Caps on what a script may ask for. Every path that grows an array or builds a text checks the
// resulting size against these before allocating, and a request beyond them is a script error
// naming the size: one array holds at most 2 GiB of values, one string at most 2 GiB of text.

#include <cstdint>

#include "anvil/gc/arena.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

inline constexpr uint64_t kMaxAllocationBytes = uint64_t(1) << 31;
// Elements of one array (and of the standard library's lists and grids): 2^27.
inline constexpr uint64_t kMaxArrayLength = kMaxAllocationBytes / sizeof(Value);
// Bytes of one string.
inline constexpr uint64_t kMaxStringLength = kMaxAllocationBytes;

// The error of a heap past its ceiling (`gc::Arena::over_limit`); the running call is given its
// headroom to handle it.
RuntimeError heap_limit_error(gc::Arena& arena);

// Fails with that error when the heap is past its ceiling: called after operations that allocate.
inline Result<void, RuntimeError> check_heap(gc::Arena& arena) {
    if (arena.over_limit()) [[unlikely]]
        return unexpected(heap_limit_error(arena));
    return {};
}

// Fails when `bytes` more would put the heap past its ceiling: called before one large
// allocation.
Result<void, RuntimeError> reserve_heap(gc::Arena& arena, uint64_t bytes);

// A text of `length` bytes about to be built: within `kMaxStringLength` ("string length ... is
// beyond the limit of ...") and within the heap's ceiling.
Result<void, RuntimeError> check_string_length(gc::Arena& arena, uint64_t length);

// An array about to hold `length` values, `added` of them new: within `kMaxArrayLength` (a
// `TooLarge` naming `what`) and within the heap's ceiling.
Result<void, RuntimeError> check_array_length(gc::Arena& arena, uint64_t length, uint64_t added,
                                              std::string_view what = "array length");

}  // namespace anvil::vm
