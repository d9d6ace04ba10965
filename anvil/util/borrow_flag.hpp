#pragma once
// A single-threaded borrow flag: any number of shared borrows or one exclusive borrow. Heap cells
// guard their contents with it, and the engine its shared parts. Borrows last for one operation;
// a conflict is misuse by native code and stops the program.

#include <cstdint>

#include "anvil/util/fatal.hpp"

namespace anvil {

class BorrowFlag {
public:
    void acquire_shared() const {
        if (count_ < 0 || count_ >= INT64_MAX - 1) fatal("already mutably borrowed: BorrowError");
        ++count_;
    }
    void release_shared() const { --count_; }
    void acquire_exclusive() const {
        if (count_ != 0) fatal("already borrowed: BorrowMutError");
        count_ = -1;
    }
    void release_exclusive() const { count_ = 0; }

    bool is_free() const { return count_ == 0; }
    bool is_exclusive() const { return count_ < 0; }
    // Fatal unless a shared borrow could be taken now (a read that needs no guard).
    void check_readable() const {
        if (count_ < 0) fatal("already mutably borrowed: BorrowError");
    }

private:
    mutable int64_t count_ = 0;  // 0 free, n > 0 shared borrows, -1 exclusive
};

// Scoped borrows.
class SharedBorrow {
public:
    explicit SharedBorrow(const BorrowFlag& f) : f_(&f) { f.acquire_shared(); }
    SharedBorrow(SharedBorrow&& o) noexcept : f_(o.f_) { o.f_ = nullptr; }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;
    ~SharedBorrow() {
        if (f_) f_->release_shared();
    }

private:
    const BorrowFlag* f_;
};

class ExclusiveBorrow {
public:
    explicit ExclusiveBorrow(const BorrowFlag& f) : f_(&f) { f.acquire_exclusive(); }
    ExclusiveBorrow(ExclusiveBorrow&& o) noexcept : f_(o.f_) { o.f_ = nullptr; }
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
    ~ExclusiveBorrow() {
        if (f_) f_->release_exclusive();
    }

private:
    const BorrowFlag* f_;
};

}  // namespace anvil
