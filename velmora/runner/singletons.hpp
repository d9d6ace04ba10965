#pragma once
// The host state lent to scripts. The main loop owns the `World`, the `Engine`, the
// `CallbackState` and the `DrawState`; around each script call the frame code lends them through
// one `FreezeCell` per type, kept as a singleton of the heap's registry, and a builtin borrows from
// the cell for the length of its body.
//
// Each lent type names itself for the stop messages by specialising `LoanName` beside its
// definition:
//   template <> struct velmora::runner::LoanName<World> { static constexpr std::string_view value = "World"; };
// A failed borrow of the `World`, `Engine` or `CallbackState` is misuse of host state by native
// code and stops the program ("failed to get immutable access to World: Expired"); the
// `DrawState` is lent only around draw events, so a failed borrow of it is the script error
// `DrawStateUnavailable` instead.

#include <string_view>
#include <utility>

#include "anvil/util/freeze_cell.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/registry.hpp"
#include "velmora/runner/host_error.hpp"

namespace velmora::runner {

using anvil::util::FreezeAccessError;
using anvil::util::FreezeCell;
using anvil::util::FreezeMut;
using anvil::util::FreezeRef;

// The name a lent type goes by in stop messages.
template <class T>
struct LoanName;

// The registry singleton that holds T's lending cell, empty between loans.
template <class T>
struct Loan {
    explicit Loan(vm::Context&) {}
    FreezeCell<T> cell;
};

template <class T>
FreezeCell<T>& loan_cell(vm::Context& cx) {
    return cx.registry().singleton<Loan<T>>(cx).cell;
}

// Lends `value` to everything `body()` runs, then takes it back (see `FreezeCell::freeze`).
template <class T, class F>
decltype(auto) lend(vm::Context& cx, T& value, F&& body) {
    return loan_cell<T>(cx).freeze(value, std::forward<F>(body));
}

// Stops with "failed to get immutable access to World: Expired" and the like.
[[noreturn]] void loan_failed(bool exclusive, std::string_view name, FreezeAccessError e);

// Shared access to the lent T; stops the program when T is not lent or is borrowed exclusively.
// The form taking the cell serves callers that keep it (a lookup saved per call).
template <class T>
FreezeRef<T> borrow(FreezeCell<T>& cell) {
    auto r = cell.with();
    if (!r) [[unlikely]]
        loan_failed(false, LoanName<T>::value, r.error());
    return std::move(r).value();
}
template <class T>
FreezeRef<T> borrow(vm::Context& cx) {
    return borrow(loan_cell<T>(cx));
}

// Exclusive access to the lent T; stops the program when T is not lent or is borrowed at all.
template <class T>
FreezeMut<T> borrow_mut(FreezeCell<T>& cell) {
    auto r = cell.with_mut();
    if (!r) [[unlikely]]
        loan_failed(true, LoanName<T>::value, r.error());
    return std::move(r).value();
}
template <class T>
FreezeMut<T> borrow_mut(vm::Context& cx) {
    return borrow_mut(loan_cell<T>(cx));
}

// The draw state's borrows: outside a draw event (or against a conflicting borrow) they fail with
// `DrawStateUnavailable` for the script. Draw builtins borrow exclusively even to read; pure
// readers may borrow shared.
template <class DrawState>
Result<FreezeMut<DrawState>, DrawStateUnavailable> borrow_draw_state(vm::Context& cx) {
    auto r = loan_cell<DrawState>(cx).with_mut();
    if (!r) return anvil::unexpected(DrawStateUnavailable{});
    return std::move(r).value();
}

template <class DrawState>
Result<FreezeRef<DrawState>, DrawStateUnavailable> borrow_draw_state_shared(vm::Context& cx) {
    auto r = loan_cell<DrawState>(cx).with();
    if (!r) return anvil::unexpected(DrawStateUnavailable{});
    return std::move(r).value();
}

}  // namespace velmora::runner
