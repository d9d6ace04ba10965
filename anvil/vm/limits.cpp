/*
 * Implements the size checks: each reports a length cap first, as a `TooLarge` naming the size,
 * and only then asks the arena whether the allocation fits under its ceiling.
 */
#include "anvil/vm/limits.hpp"

namespace anvil::vm {

RuntimeError heap_limit_error(gc::Arena& arena) {
    arena.limit_reported();
    return RuntimeError(HeapLimitExceeded{arena.heap_limit()});
}

Result<void, RuntimeError> reserve_heap(gc::Arena& arena, uint64_t bytes) {
    if (arena.would_exceed(bytes)) return unexpected(heap_limit_error(arena));
    return {};
}

Result<void, RuntimeError> check_string_length(gc::Arena& arena, uint64_t length) {
    if (length > kMaxStringLength) return unexpected(RuntimeError(TooLarge{"string length", length, kMaxStringLength}));
    return reserve_heap(arena, length);
}

Result<void, RuntimeError> check_array_length(gc::Arena& arena, uint64_t length, uint64_t added, std::string_view what) {
    if (length > kMaxArrayLength) return unexpected(RuntimeError(TooLarge{what, length, kMaxArrayLength}));
    // Only the added values are reserved: growing from 10 to 15 values reserves 5 * sizeof(Value)
    // bytes.
    return reserve_heap(arena, added * sizeof(Value));
}

}  // namespace anvil::vm
