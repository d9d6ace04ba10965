/*
 * Backs the `ds_list` builtins and the list[i] index access of list user data. Every read of
 * `values` holds a shared borrow and every change holds an exclusive one. Any call that grows the
 * vector first checks the new length against the arena's limits, passing only the growth, and then
 * calls `account`, so the collector sees the new capacity. Deleting or clearing keeps the vector's
 * capacity, so those calls report nothing.
 */
#include "anvil/stdlib/ds_list.hpp"

#include <atomic>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/id_methods.hpp"
#include "anvil/stdlib/limits.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/context.hpp"

namespace anvil::stdlib {

namespace {

using vm::Execution;

// Process-wide id counter; each created list takes the next value.
std::atomic<uint64_t> g_next_list_id{0};

Result<uint64_t, vm::RuntimeError> single_index(std::span<const Value> indexes) {
    if (indexes.size() != 1) return unexpected(vm::RuntimeError(vm::MessageError{"expected 1 index for ds_list"}));
    return ANVIL_TRY(vm::from_value_usize(indexes[0]));
}

// A list about to hold `length` values where it held `current`.
Result<void, vm::RuntimeError> check_list_length(vm::Context& cx, uint64_t length, uint64_t current) {
    // Only the growth is passed as the second count, e.g. going from 7 to 10 values passes 3; a
    // length that does not grow passes 0.
    return vm::check_array_length(cx.arena(), length, length > current ? length - current : 0, "list length");
}

class DsListMethods final : public IdMethods<DsList> {
public:
    Result<Value, vm::RuntimeError> get_index(vm::Context&, vm::UserData& ud, std::span<const Value> indexes) override {
        uint64_t i = ANVIL_TRY(single_index(indexes));
        const DsList* list = ud.payload_if<DsList>();
        SharedBorrow borrow(list->borrow);
        // An index past the end yields a default value instead of an error.
        return i < list->values.size() ? list->values[size_t(i)] : Value();
    }
    Result<void, vm::RuntimeError> set_index(vm::Context& cx, vm::UserData& ud, std::span<const Value> indexes,
                                             const Value& value) override {
        uint64_t i = ANVIL_TRY(single_index(indexes));
        DsList* list = ud.payload_if<DsList>();
        // The barrier is taken before the borrow, and before any storing, since `value` may be a
        // heap value.
        cx.arena().write_barrier(&ud);
        ExclusiveBorrow borrow(list->borrow);
        // Writing past the end extends the list: with 2 values, writing index 5 resizes to 6, and
        // slots 2 to 4 hold default values.
        if (i >= list->values.size()) {
            ANVIL_TRY(check_list_length(cx, i + 1, list->values.size()));
            list->values.resize(size_t(i) + 1);
            list->account(cx.arena());
        }
        list->values[size_t(i)] = value;
        return {};
    }
};

Outcome builtin_ds_list_create(vm::Context& cx, Execution& ex) {
    // Drops the call's arguments so only the new list is left as the result.
    ex.clear();
    DsList list(g_next_list_id.fetch_add(1, std::memory_order_seq_cst));
    ex.push(Value::user_data(vm::UserData::create(cx, std::move(list), vm::methods_singleton<DsListMethods>(cx))));
    return {};
}

Outcome builtin_ds_list_add(vm::Context& cx, Execution& ex) {
    // Variadic: argument 0 is the list, and every later argument is appended in order.
    Value list_value = ex.arg(0);
    DsList* list = ANVIL_TRY(arg_payload<DsList>(list_value));
    std::span<const Value> values = ex.args().subspan(1);
    // With nothing to append, the call skips the length check, the barrier and the accounting.
    if (!values.empty()) {
        ANVIL_TRY(check_list_length(cx, uint64_t(list->values.size()) + values.size(), list->values.size()));
        cx.arena().write_barrier(list_value.as_user_data());
        ExclusiveBorrow borrow(list->borrow);
        list->values.insert(list->values.end(), values.begin(), values.end());
        list->account(cx.arena());
    }
    ex.clear();
    return {};
}

Outcome builtin_ds_list_find_index(vm::Context&, Execution& ex) {
    auto [list_value, value] = take_args<2>(ex);
    DsList* list = ANVIL_TRY(arg_payload<DsList>(list_value));
    // Stays -1 when no value matches; otherwise it holds the first matching position.
    int64_t found = -1;
    {
        // The borrow is scoped so it ends before the result is pushed.
        SharedBorrow borrow(list->borrow);
        for (size_t i = 0; i < list->values.size(); ++i) {
            if (values_equal(list->values[i], value)) {
                found = int64_t(i);
                break;
            }
        }
    }
    ex.push(Value::integer(found));
    return {};
}

Outcome builtin_ds_list_delete(vm::Context&, Execution& ex) {
    auto [list_value, index_arg] = take_args<2>(ex);
    DsList* list = ANVIL_TRY(arg_payload<DsList>(list_value));
    uint64_t index = ANVIL_TRY(vm::from_value_usize(index_arg));
    // Erasing shifts the later values down by one and leaves the capacity alone, so `account` is
    // not called.
    ExclusiveBorrow borrow(list->borrow);
    if (index >= list->values.size()) {
        std::string text = "index ";
        append_uint(text, index);
        text += " out of range of ds_list with length ";
        append_uint(text, list->values.size());
        return unexpected(vm::MessageError{std::move(text)});
    }
    list->values.erase(list->values.begin() + ptrdiff_t(index));
    return {};
}

Outcome builtin_ds_list_size(vm::Context&, Execution& ex) {
    auto [list_value] = take_args<1>(ex);
    DsList* list = ANVIL_TRY(arg_payload<DsList>(list_value));
    SharedBorrow borrow(list->borrow);
    ex.push(Value::integer(int64_t(list->values.size())));
    return {};
}

Outcome builtin_ds_list_clear(vm::Context&, Execution& ex) {
    auto [list_value] = take_args<1>(ex);
    DsList* list = ANVIL_TRY(arg_payload<DsList>(list_value));
    ExclusiveBorrow borrow(list->borrow);
    // `clear` keeps the capacity, so the memory the collector sees does not change.
    list->values.clear();
    return {};
}

constexpr BuiltinEntry kDsListBuiltins[] = {
    {"ds_list_create", builtin_ds_list_create},
    {"ds_list_add", builtin_ds_list_add},
    {"ds_list_find_index", builtin_ds_list_find_index},
    {"ds_list_delete", builtin_ds_list_delete},
    {"ds_list_size", builtin_ds_list_size},
    {"ds_list_clear", builtin_ds_list_clear},
};

}  // namespace

std::span<const BuiltinEntry> ds_list_builtins() { return kDsListBuiltins; }

}  // namespace anvil::stdlib
