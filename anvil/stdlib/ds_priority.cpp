/*
 * Script builtins for a priority queue kept as user data. `ds_priority_create` wraps a new
 * DsPriority whose id comes from a process-wide counter, and the other builtins read that payload
 * from their first argument. Each builtin holds the queue's borrow flag while it works on the
 * heap: exclusive to change it, shared to read it. The heap is a binary max-heap ordered by
 * `order_key` of the priorities. `push` sifts a new entry up, and `pop` moves a hole down to a
 * leaf and then sifts the former last entry up from there.
 */
#include "anvil/stdlib/ds_priority.hpp"

#include <atomic>
#include <bit>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/id_methods.hpp"
#include "anvil/stdlib/limits.hpp"
#include "anvil/vm/context.hpp"

namespace anvil::stdlib {

namespace {

using vm::Execution;
using Entry = DsPriority::Entry;

std::atomic<uint64_t> g_next_priority_id{0};

// The IEEE total order (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN) as a signed key.
int64_t order_key(double f) {
    int64_t k = std::bit_cast<int64_t>(f);
    // For a negative float the shifted mask is every bit but the sign, so the XOR reverses the
    // magnitude order and the key stays negative, while positive floats pass through unchanged. So
    // -0.0 becomes -1 and +0.0 stays 0.
    return k ^ int64_t(uint64_t(k >> 63) >> 1);
}

// Moves the entry at `i` up while its parent is of smaller priority, then stores `e` there.
void sift_up(std::vector<Entry>& heap, size_t i, Entry e) {
    const int64_t key = order_key(e.priority);
    while (i > 0) {
        size_t parent = (i - 1) / 2;
        // Stopping on equal keys leaves a new entry below an older one of the same priority.
        if (order_key(heap[parent].priority) >= key) break;
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = e;
}

// Every slot but the numeric coercions is the default.
class DsPriorityMethods final : public IdMethods<DsPriority> {};

Outcome builtin_create(vm::Context& cx, Execution& ex) {
    ex.clear();
    DsPriority queue(g_next_priority_id.fetch_add(1, std::memory_order_seq_cst));
    ex.push(Value::user_data(vm::UserData::create(cx, std::move(queue), vm::methods_singleton<DsPriorityMethods>(cx))));
    return {};
}

Outcome builtin_add(vm::Context& cx, Execution& ex) {
    auto [queue_value, value, priority_arg] = take_args<3>(ex);
    DsPriority* queue = ANVIL_TRY(arg_payload<DsPriority>(queue_value));
    double priority = ANVIL_TRY(vm::from_value_f64(priority_arg));
    // The length is checked before anything changes, so a full queue is left as it was.
    if (queue->heap.size() >= kMaxElements) {
        return unexpected(TooLarge{"priority queue length", queue->heap.size() + 1, kMaxElements});
    }
    cx.arena().write_barrier(queue_value.as_user_data());
    ExclusiveBorrow borrow(queue->borrow);
    queue->push(value, priority);
    // Accounted after the push, since the push may grow the vector's capacity.
    queue->account(cx.arena());
    return {};
}

// `ds_priority_clear` and `ds_priority_destroy`: the queue stays usable.
Outcome builtin_clear(vm::Context&, Execution& ex) {
    auto [queue_value] = take_args<1>(ex);
    DsPriority* queue = ANVIL_TRY(arg_payload<DsPriority>(queue_value));
    ExclusiveBorrow borrow(queue->borrow);
    // `clear` keeps the vector's capacity, so the accounted bytes stay as they were.
    queue->heap.clear();
    return {};
}

Outcome builtin_size(vm::Context&, Execution& ex) {
    auto [queue_value] = take_args<1>(ex);
    DsPriority* queue = ANVIL_TRY(arg_payload<DsPriority>(queue_value));
    SharedBorrow borrow(queue->borrow);
    ex.push(Value::integer(int64_t(queue->heap.size())));
    return {};
}

Outcome builtin_delete_max(vm::Context&, Execution& ex) {
    auto [queue_value] = take_args<1>(ex);
    DsPriority* queue = ANVIL_TRY(arg_payload<DsPriority>(queue_value));
    std::optional<Value> top;
    {
        ExclusiveBorrow borrow(queue->borrow);
        top = queue->pop();
    }
    if (top) ex.push(*top);
    return {};
}

constexpr BuiltinEntry kDsPriorityBuiltins[] = {
    {"ds_priority_create", builtin_create},
    {"ds_priority_add", builtin_add},
    {"ds_priority_clear", builtin_clear},
    {"ds_priority_destroy", builtin_clear},
    {"ds_priority_size", builtin_size},
    {"ds_priority_delete_max", builtin_delete_max},
};

}  // namespace

void DsPriority::push(const Value& value, double priority) {
    // The placeholder slot gives `sift_up` room to move parents down, and it is overwritten before
    // the call returns.
    heap.push_back({});
    sift_up(heap, heap.size() - 1, Entry{value, priority});
}

std::optional<Value> DsPriority::pop() {
    if (heap.empty()) return std::nullopt;
    Entry last = heap.back();
    heap.pop_back();
    const size_t m = heap.size();
    // The popped entry was the only one, so it is the top.
    if (m == 0) return last.value;
    const Value top = heap[0].value;
    // Sink the hole to the bottom along the larger children (the right one on ties), then let the
    // former last entry rise from there.
    size_t hole = 0, child = 1;
    while (child + 1 < m) {
        if (order_key(heap[child].priority) <= order_key(heap[child + 1].priority)) ++child;
        heap[hole] = heap[child];
        hole = child;
        child = 2 * hole + 1;
    }
    // A final single left child has no sibling to compare against, so it is taken as it is. With m
    // = 2 the loop never runs, child is 1, and the hole moves to slot 1.
    if (child == m - 1) {
        heap[hole] = heap[child];
        hole = child;
    }
    sift_up(heap, hole, last);
    return top;
}

std::span<const BuiltinEntry> ds_priority_builtins() { return kDsPriorityBuiltins; }

}  // namespace anvil::stdlib
