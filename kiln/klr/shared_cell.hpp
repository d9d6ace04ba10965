#pragma once
// A value that several renderer handles share, borrowed for one operation at a time: any number
// of readers or one writer. A conflicting borrow is misuse by native code and stops the program.

#include <utility>

#include "anvil/util/borrow_flag.hpp"

namespace kiln::klr {

template <class T>
class SharedCell {
public:
    template <class... Args>
    explicit SharedCell(Args&&... args) : value_(std::forward<Args>(args)...) {}
    SharedCell(const SharedCell&) = delete;
    SharedCell& operator=(const SharedCell&) = delete;

    class Ref {
    public:
        const T& operator*() const { return *value_; }
        const T* operator->() const { return value_; }

    private:
        friend class SharedCell;
        explicit Ref(const SharedCell& cell) : borrow_(cell.flag_), value_(&cell.value_) {}
        anvil::SharedBorrow borrow_;
        const T* value_;
    };

    class RefMut {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class SharedCell;
        explicit RefMut(SharedCell& cell) : borrow_(cell.flag_), value_(&cell.value_) {}
        anvil::ExclusiveBorrow borrow_;
        T* value_;
    };

    Ref borrow() const { return Ref(*this); }
    RefMut borrow_mut() { return RefMut(*this); }
    bool is_borrowed() const { return !flag_.is_free(); }

private:
    anvil::BorrowFlag flag_;
    T value_;
};

}  // namespace kiln::klr
