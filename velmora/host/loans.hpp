#pragma once
// The host state lent to scripts. The main loop owns the `World`, the `Engine`, the
// `CallbackState` and the `DrawState`; around each script call the frame code lends them through
// one `FreezeCell` per type, kept as a singleton of the heap's registry, and a builtin borrows from
// the cell for the length of its body.
//
// Each lent type names itself for the stop messages by specialising `LoanName` beside its
// definition:
//   template <> struct velmora::host::LoanName<World> { static constexpr std::string_view value = "World"; };
// A failed borrow of the `World`, `Engine` or `CallbackState` is misuse of host state by native
// code and stops the program ("failed to get immutable access to World: Expired"); the
// `DrawState` is lent only around draw events, so a failed borrow of it is the script error
// `DrawStateUnavailable` instead.

#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

#include "anvil/util/freeze_cell.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/registry.hpp"
#include "velmora/host/host_error.hpp"

namespace velmora::host {

using anvil::util::FreezeAccessError;
using anvil::util::FreezeCell;
using anvil::util::FreezeMut;
using anvil::util::FreezeRef;

// The name a lent type goes by in stop messages.
template <class T>
struct LoanName;

namespace loan_detail {

// How many lending cells have been dropped with their heaps, in every thread: a thread's saved
// cell is used only while this count is what it was when the cell was found, so no saved cell
// outlives its heap, even where a later heap's context takes the dropped one's address.
inline std::atomic<uint64_t> cells_dropped{0};

// The lending cell of T that this thread found last, and for which heap.
template <class T>
struct SavedCell {
    const vm::Context* cx = nullptr;
    uint64_t dropped = 0;
    FreezeCell<T>* cell = nullptr;
};
template <class T>
inline thread_local SavedCell<T> saved_cell;

}  // namespace loan_detail

// The registry singleton that holds T's lending cell, empty between loans.
template <class T>
struct Loan {
    explicit Loan(vm::Context&) {}
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    ~Loan() { loan_detail::cells_dropped.fetch_add(1, std::memory_order_release); }
    FreezeCell<T> cell;
};

namespace loan_detail {
template <class T>
[[gnu::noinline]] FreezeCell<T>& find_cell(vm::Context& cx, uint64_t dropped) {
    FreezeCell<T>& cell = cx.registry().singleton<Loan<T>>(cx).cell;
    saved_cell<T> = SavedCell<T>{&cx, dropped, &cell};
    return cell;
}
}  // namespace loan_detail

// T's lending cell in the heap of `cx`. Every builtin that borrows host state asks for it, so the
// registry is searched once per thread and heap, not per borrow.
template <class T>
FreezeCell<T>& loan_cell(vm::Context& cx) {
    const uint64_t dropped = loan_detail::cells_dropped.load(std::memory_order_acquire);
    const loan_detail::SavedCell<T>& saved = loan_detail::saved_cell<T>;
    if (saved.cx == &cx && saved.dropped == dropped) [[likely]]
        return *saved.cell;
    return loan_detail::find_cell<T>(cx, dropped);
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

}  // namespace velmora::host
