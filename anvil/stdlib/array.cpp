/*
 * Script array builtins, registered under their script names by `array_lib`. Each builtin reads
 * its arguments through the `take_args` protocol, changes arrays only through `borrow_mut(cx)` and
 * calls `check_length` before any growth. Offsets and counts become index ranges through
 * `array_range`, shared by deleting, searching, copying and mapping. Sorting is one quicksort,
 * `partition_sort`, driven either by a script comparator over a copy of the array or by
 * `value_order_impl` directly on the array's own storage.
 */
#include "anvil/stdlib/array.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>
#include <vector>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/library.hpp"
#include "anvil/stdlib/limits.hpp"
#include "anvil/stdlib/random.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/operators.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::stdlib {

namespace {

using vm::Array;
using vm::Execution;

// The rank of a value's kind in `value_order`: strings 0, booleans, integers and floats 1,
// undefined 3, and every other tag 2. Values of different ranks are ordered by rank alone.
int kind_class(const Value& v) {
    switch (v.tag()) {
        case vm::Tag::String: return 0;
        case vm::Tag::Boolean:
        case vm::Tag::Integer:
        case vm::Tag::Float: return 1;
        case vm::Tag::Undefined: return 3;
        default: return 2;
    }
}

// The IEEE 754 total order as a signed integer key.
int64_t total_order_key(double f) {
    // A set sign bit makes `k >> 63` all ones, and the mask flips every bit but the sign, so more
    // negative floats get smaller keys. For example, -0.0 becomes -1 and sorts just below +0.0,
    // whose key is 0. Non-negative floats keep their bits unchanged.
    int64_t k = std::bit_cast<int64_t>(f);
    return k ^ int64_t(uint64_t(k >> 63) >> 1);
}

// Gives -1, 0 or 1. Operands that are unordered, such as NaN, give 0.
template <class T>
int three_way(T a, T b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// An array about to hold `length` values where it held `current`.
Result<void, vm::RuntimeError> check_length(vm::Context& cx, uint64_t length, uint64_t current) {
    // Passes the new length and the number of elements it adds, which is 0 when shrinking. For
    // example, length 10 over current 4 passes a growth of 6.
    return vm::check_array_length(cx.arena(), length, length > current ? length - current : 0);
}

// ---- Creating and sizing ---------------------------------------------------------------------

Outcome builtin_array_create(vm::Context& cx, Execution& ex) {
    // Every element is `value`. The size is checked against the arena before the vector is built,
    // so an oversized request fails without allocating.
    auto [size_arg, value] = take_args<2>(ex);
    uint64_t size = ANVIL_TRY(vm::from_value_usize(size_arg));
    ANVIL_TRY(check_length(cx, size, 0));
    ex.push(Value::array(Array::from_values(cx, std::vector<Value>(size_t(size), value))));
    return {};
}

// The function is called once per index, from 0 upward, with the index as its only argument, and
// its single result becomes that element. An error from any call stops the builtin with no array
// pushed.
Outcome builtin_array_create_ext(vm::Context& cx, Execution& ex) {
    auto [size_arg, function_arg] = take_args<2>(ex);
    uint64_t size = ANVIL_TRY(vm::from_value_usize(size_arg));
    Value function = ANVIL_TRY(arg_function(function_arg));
    ANVIL_TRY(check_length(cx, size, 0));
    std::vector<Value> values;
    values.reserve(size_t(size));
    for (uint64_t i = 0; i < size; ++i) {
        const Value index = Value::integer(int64_t(i));
        values.push_back(ANVIL_TRY(ex.call_for_value(cx, function, {&index, 1})));
    }
    ex.push(Value::array(Array::from_values(cx, std::move(values))));
    return {};
}

Outcome builtin_array_length(vm::Context&, Execution& ex) {
    auto [array_arg] = take_args<1>(ex);
    Array* array = ANVIL_TRY(arg_array(array_arg));
    ex.push(Value::integer(int64_t(array->size())));
    return {};
}

// Shrinking drops the tail. Growing appends default values, which read as undefined. Nothing is
// pushed.
Outcome builtin_array_resize(vm::Context& cx, Execution& ex) {
    auto [array_arg, size_arg] = take_args<2>(ex);
    Array* array = ANVIL_TRY(arg_array(array_arg));
    uint64_t size = ANVIL_TRY(vm::from_value_usize(size_arg));
    ANVIL_TRY(check_length(cx, size, array->size()));
    array->borrow_mut(cx).values().resize(size_t(size));
    return {};
}

// Reads its arguments in place instead of through `take_args`, because every argument after the
// first is appended. The window is cleared only afterwards. With no values to append, the array is
// left untouched and no length check runs.
Outcome builtin_array_push(vm::Context& cx, Execution& ex) {
    Array* array = ANVIL_TRY(arg_array(ex.arg(0)));
    std::span<const Value> values = ex.args().subspan(1);
    if (!values.empty()) {
        ANVIL_TRY(check_length(cx, uint64_t(array->size()) + values.size(), array->size()));
        Array::RefMut target = array->borrow_mut(cx);
        target.values().insert(target.values().end(), values.begin(), values.end());
    }
    ex.clear();
    return {};
}

// An empty array pushes undefined. The borrow is ended in its own block before the push.
Outcome builtin_array_pop(vm::Context& cx, Execution& ex) {
    auto [array_arg] = take_args<1>(ex);
    Array* array = ANVIL_TRY(arg_array(array_arg));
    Value last;
    {
        Array::RefMut ref = array->borrow_mut(cx);
        std::vector<Value>& values = ref.values();
        if (!values.empty()) {
            last = values.back();
            values.pop_back();
        }
    }
    ex.push(last);
    return {};
}

// An index past the end pads with undefined up to the index and then appends. For example, a size
// of 2 and an index of 5 resizes to 5 and pushes, giving 6 elements.
Outcome builtin_array_insert(vm::Context& cx, Execution& ex) {
    auto [array_arg, index_arg, value] = take_args<3>(ex);
    Array* array = ANVIL_TRY(arg_array(array_arg));
    uint64_t index = ANVIL_TRY(vm::from_value_usize(index_arg));
    Array::RefMut ref = array->borrow_mut(cx);
    std::vector<Value>& values = ref.values();
    if (index <= values.size()) {
        ANVIL_TRY(check_length(cx, uint64_t(values.size()) + 1, values.size()));
        values.insert(values.begin() + ptrdiff_t(index), value);
    } else {
        ANVIL_TRY(check_length(cx, index + 1, values.size()));
        values.resize(size_t(index));
        values.push_back(value);
    }
    return {};
}

// Index and count are both required integers. Whatever direction `array_range` reports, the whole
// selected span is erased.
Outcome builtin_array_delete(vm::Context& cx, Execution& ex) {
    auto [array_arg, index_arg, count_arg] = take_args<3>(ex);
    Array* array = ANVIL_TRY(arg_array(array_arg));
    int64_t index = ANVIL_TRY(vm::from_value_isize(index_arg));
    int64_t count = ANVIL_TRY(vm::from_value_isize(count_arg));
    Array::RefMut ref = array->borrow_mut(cx);
    std::vector<Value>& values = ref.values();
    ArrayRange range = ANVIL_TRY(array_range(values.size(), index, count));
    values.erase(values.begin() + ptrdiff_t(range.start), values.begin() + ptrdiff_t(range.end));
    return {};
}

// ---- Searching -------------------------------------------------------------------------------

// The first index of an element equal to `value` in the selected range (searching down for a
// backward range unless `upwards`), or -1.
Result<int64_t, vm::RuntimeError> find_index(Execution& ex, bool upwards) {
    // The returned index is the element's position in the array, not in the range. Undefined
    // offset and count reach `array_range` as absent.
    auto [array_arg, value, offset_arg, count_arg] = take_args<4>(ex);
    Array* array = ANVIL_TRY(arg_array(array_arg));
    std::optional<int64_t> offset = ANVIL_TRY(arg_optional_isize(offset_arg));
    std::optional<int64_t> count = ANVIL_TRY(arg_optional_isize(count_arg));
    Array::Ref values = array->borrow();
    ArrayRange range = ANVIL_TRY(array_range(values.size(), offset, count));
    // Only `array_get_index` scans down. A backward range there yields the selected match nearest
    // the range's end. `array_contains` needs only existence, so it always scans up.
    const bool down = range.backward && !upwards;
    for (uint64_t k = 0; k < range.size(); ++k) {
        uint64_t i = down ? range.end - 1 - k : range.start + k;
        if (values_equal(values[i], value)) return int64_t(i);
    }
    return int64_t(-1);
}

// Pushes the found index, or -1.
Outcome builtin_array_get_index(vm::Context&, Execution& ex) {
    int64_t i = ANVIL_TRY(find_index(ex, false));
    ex.push(Value::integer(i));
    return {};
}

// Pushes true when `find_index` found a match.
Outcome builtin_array_contains(vm::Context&, Execution& ex) {
    int64_t i = ANVIL_TRY(find_index(ex, true));
    ex.push(Value::boolean(i >= 0));
    return {};
}

// ---- Copying, mapping, testing ------------------------------------------------------------------

Outcome builtin_array_copy(vm::Context& cx, Execution& ex) {
    // Arguments are converted in order: destination, destination index, source, source index,
    // length.
    auto [dest_arg, dest_index_arg, src_arg, src_index_arg, length_arg] = take_args<5>(ex);
    Array* dest = ANVIL_TRY(arg_array(dest_arg));
    int64_t dest_index = ANVIL_TRY(vm::from_value_isize(dest_index_arg));
    Array* src = ANVIL_TRY(arg_array(src_arg));
    int64_t src_index = ANVIL_TRY(vm::from_value_isize(src_index_arg));
    int64_t length = ANVIL_TRY(vm::from_value_isize(length_arg));
    const uint64_t dest_len = dest->size();
    int64_t d = dest_index;
    // A negative destination index counts from the end, so -1 on length 5 becomes 4. One still
    // negative after that fails with `ArrayIndexError`. An index past the end is allowed, and the
    // gap fills with undefined.
    if (d < 0) {
        d += int64_t(dest_len);
        if (d < 0) return unexpected(ArrayIndexError{dest_index, dest_len});
    }
    ArrayRange range = ANVIL_TRY(array_range(src->size(), src_index, length));
    // An empty range returns before the length check, so it changes nothing even at a far
    // destination index.
    if (range.size() == 0) return {};
    ANVIL_TRY(check_length(cx, uint64_t(d) + range.size(), dest_len));
    // Element by element, each read before it is written, so a copy within one array sees its
    // own earlier writes.
    for (uint64_t k = 0; k < range.size(); ++k) {
        // A backward range reads the source from its end down, so the selected elements land in
        // reverse order at ascending destination positions.
        const uint64_t from = range.backward ? range.end - 1 - k : range.start + k;
        // The source and destination borrows are taken anew on every step, which lets `src` and
        // `dest` be the same array. A source index that no longer exists reads as undefined.
        Value v = src->get(size_t(from)).value_or(Value());
        Array::RefMut ref = dest->borrow_mut(cx);
        std::vector<Value>& values = ref.values();
        const uint64_t to = uint64_t(d) + k;
        if (to >= values.size()) values.resize(size_t(to) + 1);
        values[size_t(to)] = v;
    }
    return {};
}

// The result is indexed by source position: positions before the range's start hold undefined. For
// example, offset 2 and count 3 on 10 elements give [undefined, undefined, f(a2), f(a3), f(a4)].
// The range is always walked upward, even when `backward` is set.
Outcome builtin_array_map(vm::Context& cx, Execution& ex) {
    auto [array_arg, function_arg, offset_arg, count_arg] = take_args<4>(ex);
    Array* array = ANVIL_TRY(arg_array(array_arg));
    Value function = ANVIL_TRY(arg_function(function_arg));
    std::optional<int64_t> offset = ANVIL_TRY(arg_optional_isize(offset_arg));
    std::optional<int64_t> count = ANVIL_TRY(arg_optional_isize(count_arg));
    ArrayRange range = ANVIL_TRY(array_range(array->size(), offset, count));
    std::vector<Value> results;
    results.reserve(size_t(range.end));
    for (uint64_t i = range.start; i < range.end; ++i) {
        // Each element is read again after the previous call, so changes the function makes to the
        // array are seen. A missing element is passed as undefined.
        const Value args[2] = {array->get(size_t(i)).value_or(Value()), Value::integer(int64_t(i))};
        Value r = ANVIL_TRY(ex.call_for_value(cx, function, args));
        // Pads only on the first step, from 0 up to `range.start`. After that the size already
        // equals `i`.
        results.resize(size_t(i));
        results.push_back(r);
    }
    ex.push(Value::array(Array::from_values(cx, std::move(results))));
    return {};
}

// Calls the function with each element and its index until one result is truthy. The count is
// taken once at the start, so elements removed during the loop are passed as undefined.
Outcome builtin_array_any(vm::Context& cx, Execution& ex) {
    auto [array_arg, function_arg] = take_args<2>(ex);
    Array* array = ANVIL_TRY(arg_array(array_arg));
    Value function = ANVIL_TRY(arg_function(function_arg));
    const size_t n = array->size();
    for (size_t i = 0; i < n; ++i) {
        const Value args[2] = {array->get(i).value_or(Value()), Value::integer(int64_t(i))};
        Value r = ANVIL_TRY(ex.call_for_value(cx, function, args));
        if (vm::truthy(r)) {
            ex.push(Value::boolean(true));
            return {};
        }
    }
    ex.push(Value::boolean(false));
    return {};
}

// ---- Sorting -----------------------------------------------------------------------------------

// Quicksort with a uniformly random pivot and a three-way partition (before / equal to / after
// the pivot), so runs of equal values cost one pass. Each partitioned element is compared once,
// as `order(element, pivot)`. Only the smaller side recurses; the larger one loops, so the native
// stack stays logarithmic. An error from `order` stops the sort with the values permuted so far.
// `order` returns an int, or a Result of one when it can fail.
template <class Order>
Result<void, vm::RuntimeError> partition_sort(std::vector<Value>& v, size_t first, size_t end, Order& order) {
    // True when `order` returns a `Result` rather than a plain int. This picks whether each
    // comparison is unwrapped with `ANVIL_TRY`.
    constexpr bool fallible = !std::is_same_v<std::invoke_result_t<Order&, const Value&, const Value&>, int>;
    while (end - first > 1) {
        // A random offset from `system_index_below` picks the pivot, which is moved to the last
        // slot.
        std::swap(v[first + size_t(system_index_below(end - first))], v[end - 1]);
        const Value pivot = v[end - 1];
        // During the loop, [lt, i) holds the values equal to the pivot and [i, gt) the ones not
        // yet compared.
        size_t lt = first, i = first, gt = end - 1;  // [first, lt) before, [gt, end - 1) after
        while (i < gt) {
            int c;
            if constexpr (fallible) c = ANVIL_TRY(order(v[i], pivot));
            else c = order(v[i], pivot);
            // When a value goes after the pivot, it is swapped with the last unread value and `i`
            // stays put, because the value swapped in is still unread.
            if (c < 0) std::swap(v[lt++], v[i++]);
            else if (c > 0) std::swap(v[i], v[--gt]);
            else ++i;
        }
        // The pivot joins the equal run; the after-run shifts up by one.
        std::swap(v[gt], v[end - 1]);
        // Afterwards the equal run is [lt, gt] and the after-run is [after, end). For example,
        // with first 0, end 10, lt 3 and gt 6, both sides hold 3 values. The else branch then
        // recurses on [7, 10) and loops on [0, 3).
        const size_t after = gt + 1;
        if (lt - first < end - after) {
            ANVIL_TRY(partition_sort(v, first, lt, order));
            first = after;
        } else {
            ANVIL_TRY(partition_sort(v, after, end, order));
            end = lt;
        }
    }
    return {};
}

// Shared by the comparator-free sort and the exported `value_order`. Undefined values, rank 3, all
// compare equal. Heap values are ordered by cell address.
inline __attribute__((always_inline)) int value_order_impl(const Value& a, const Value& b) {
    // The common case first: two integers compare as their nearest floats (never NaN or -0).
    if (a.is_integer() && b.is_integer()) {
        return three_way(static_cast<double>(a.as_integer()), static_cast<double>(b.as_integer()));
    }
    const int ca = kind_class(a), cb = kind_class(b);
    if (ca != cb) return ca < cb ? -1 : 1;
    switch (ca) {
        case 0: return three_way(a.as_string()->view().compare(b.as_string()->view()), 0);
        case 1: return three_way(total_order_key(vm::numeric_to_float(a)), total_order_key(vm::numeric_to_float(b)));
        case 2: return three_way(uintptr_t(a.cell()), uintptr_t(b.cell()));
        default: return 0;
    }
}

// A closure or callback as the mode is the comparator. Otherwise the mode picks the direction.
Outcome builtin_array_sort(vm::Context& cx, Execution& ex) {
    auto [array_arg, mode] = take_args<2>(ex);
    Array* array = ANVIL_TRY(arg_array(array_arg));
    if (mode.is_closure() || mode.is_callback()) {
        // The comparator may read or change the array, so a copy is sorted and then written back.
        std::vector<Value> copy = array->borrow().values();
        const Value comparator = mode;
        auto order = [&](const Value& x, const Value& pivot) -> Result<int, vm::RuntimeError> {
            const Value args[2] = {x, pivot};
            Value r = ANVIL_TRY(ex.call_for_value(cx, comparator, args));
            double d = ANVIL_TRY(vm::from_value_f64(r));
            if (std::isnan(d)) return unexpected(vm::RuntimeError(vm::MessageError{"numeric value returned by comparator is NaN"}));
            // A zero joins the pivot's run of equals: it stays after the values that come
            // before the pivot, as a comparator of zero asks, and costs no further comparisons.
            return d < 0 ? -1 : d > 0 ? 1 : 0;
        };
        Result<void, vm::RuntimeError> sorted = partition_sort(copy, 0, copy.size(), order);
        // The copy is written back even when the sort failed, so the array holds the partial
        // permutation before the error is returned.
        array->borrow_mut(cx).values() = std::move(copy);
        if (!sorted) return unexpected(std::move(sorted).error());
        return {};
    }
    bool ascending = true;
    // Only a boolean or number mode can make the sort descending, when it is falsy: 0 or false
    // sorts descending. Any other mode, including undefined or a string, sorts ascending.
    if (mode.is_boolean() || mode.is_integer() || mode.is_float()) ascending = vm::truthy(mode);
    auto order = [ascending](const Value& x, const Value& pivot) -> int {
        // Descending swaps the operands rather than negating the result.
        return ascending ? value_order_impl(x, pivot) : value_order_impl(pivot, x);
    };
    // No script code runs in this sort, so the array's own storage is sorted under one borrow.
    Array::RefMut ref = array->borrow_mut(cx);
    ANVIL_TRY(partition_sort(ref.values(), 0, ref.values().size(), order));
    return {};
}

// Script names mapped to their builtins, registered together by `array_lib`.
constexpr BuiltinEntry kArrayBuiltins[] = {
    {"array_create", builtin_array_create},
    {"array_create_ext", builtin_array_create_ext},
    {"array_length", builtin_array_length},
    {"array_delete", builtin_array_delete},
    {"array_get_index", builtin_array_get_index},
    {"array_push", builtin_array_push},
    {"array_pop", builtin_array_pop},
    {"array_sort", builtin_array_sort},
    {"array_contains", builtin_array_contains},
    {"array_map", builtin_array_map},
    {"array_copy", builtin_array_copy},
    {"array_resize", builtin_array_resize},
    {"array_insert", builtin_array_insert},
    {"array_any", builtin_array_any},
};

}  // namespace

// The exported, out-of-line form of the order used by the comparator-free sort.
int value_order(const Value& a, const Value& b) { return value_order_impl(a, b); }

void array_lib(vm::Context& cx, vm::MagicSet& set) { register_builtins(set, cx, kArrayBuiltins); }

}  // namespace anvil::stdlib
