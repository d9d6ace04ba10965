#pragma once
// FreezeCell: lends a native value, for the length of one call, to code that may not keep a
// reference to it. The host lends its state to scripts this way: the frame code freezes the
// `World` into its cell around a script call, and the builtins the script calls borrow it from the
// cell for the length of their body.
//
// The borrow count is a plain integer (0 free, n > 0 shared borrows, -1 one exclusive borrow): it
// detects misuse within one thread and serialises nothing. Lending while a borrow is active, and a
// borrow that outlives its loan, are broken invariants and stop the program.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "anvil/util/fatal.hpp"
#include "anvil/util/result.hpp"

namespace anvil::util {

// Why a borrow failed: nothing is lent now, or the lent value is borrowed in a way that excludes
// the request.
enum class FreezeAccessError : uint8_t { Expired, BadBorrow };

constexpr std::string_view freeze_access_error_name(FreezeAccessError e) {
    return e == FreezeAccessError::Expired ? "Expired" : "BadBorrow";
}

namespace freeze_detail {

[[noreturn, gnu::cold, gnu::noinline]] inline void freeze_inside_borrow() {
    fatal("`FreezeCell::freeze` cannot be called inside `FreezeCell::with[_mut]`");
}

// A borrow still held when its loan ends may point into a value the lender is about to drop: no
// unwinding, no crash hook, just out.
[[noreturn, gnu::cold, gnu::noinline]] inline void borrow_outlived_loan() {
    std::fputs("freeze lock held during guard drop, aborting!\n", stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace freeze_detail

template <class T>
class FreezeCell;

// Shared access to a lent value; gives its count back when dropped.
template <class T>
class FreezeRef {
public:
    FreezeRef(FreezeRef&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)), value_(o.value_) {}
    FreezeRef(const FreezeRef&) = delete;
    FreezeRef& operator=(const FreezeRef&) = delete;
    FreezeRef& operator=(FreezeRef&&) = delete;
    ~FreezeRef();

    const T& get() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

private:
    friend class FreezeCell<T>;
    FreezeRef(FreezeCell<T>* cell, const T* value) : cell_(cell), value_(value) {}
    FreezeCell<T>* cell_;
    const T* value_;
};

// Exclusive access to a lent value; frees the cell when dropped.
template <class T>
class FreezeMut {
public:
    FreezeMut(FreezeMut&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)), value_(o.value_) {}
    FreezeMut(const FreezeMut&) = delete;
    FreezeMut& operator=(const FreezeMut&) = delete;
    FreezeMut& operator=(FreezeMut&&) = delete;
    ~FreezeMut();

    T& get() const { return *value_; }
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

private:
    friend class FreezeCell<T>;
    FreezeMut(FreezeCell<T>* cell, T* value) : cell_(cell), value_(value) {}
    FreezeCell<T>* cell_;
    T* value_;
};

template <class T>
class FreezeCell {
public:
    FreezeCell() = default;
    FreezeCell(const FreezeCell&) = delete;
    FreezeCell& operator=(const FreezeCell&) = delete;

    // Lends `value` through the cell while `body()` runs and takes it back afterwards, restoring
    // whatever an outer loan had lent (none at top level). Returns what the body returns.
    template <class F>
    decltype(auto) freeze(T& value, F&& body) {
        if (borrow_ != 0) freeze_detail::freeze_inside_borrow();
        Restore restore{this, std::exchange(value_, &value)};
        return std::forward<F>(body)();
    }

    Result<FreezeRef<T>, FreezeAccessError> with() {
        if (borrow_ < 0 || borrow_ == INTPTR_MAX) return unexpected(FreezeAccessError::BadBorrow);
        if (!value_) return unexpected(FreezeAccessError::Expired);
        ++borrow_;
        return FreezeRef<T>(this, value_);
    }

    Result<FreezeMut<T>, FreezeAccessError> with_mut() {
        if (borrow_ != 0) return unexpected(FreezeAccessError::BadBorrow);
        if (!value_) return unexpected(FreezeAccessError::Expired);
        borrow_ = -1;
        return FreezeMut<T>(this, value_);
    }

    bool is_lent() const { return value_ != nullptr; }
    // 0 free, n > 0 shared borrows, -1 an exclusive borrow.
    intptr_t borrow_count() const { return borrow_; }

private:
    friend class FreezeRef<T>;
    friend class FreezeMut<T>;

    struct Restore {
        FreezeCell* cell;
        T* saved;
        ~Restore() {
            if (cell->borrow_ != 0) freeze_detail::borrow_outlived_loan();
            cell->value_ = saved;
        }
    };

    intptr_t borrow_ = 0;
    T* value_ = nullptr;
};

template <class T>
FreezeRef<T>::~FreezeRef() {
    if (cell_) --cell_->borrow_;
}

template <class T>
FreezeMut<T>::~FreezeMut() {
    if (cell_) cell_->borrow_ = 0;
}

}  // namespace anvil::util
