#pragma once
// A heap cell kept alive by the dynamic root set, with its pointer at hand: the host's records
// hold their script values this way (an instance's user data and variables, an object's handle
// and default variables). Copies share the root.

#include "anvil/gc/dynamic_roots.hpp"
#include "anvil/vm/context.hpp"

namespace velmora::world {

template <class T>
class Rooted {
public:
    Rooted() = default;
    static Rooted of(anvil::vm::Context& cx, T* cell) {
        Rooted r;
        r.cell_ = cell;
        r.root_ = cx.roots().stash(cell);
        return r;
    }

    // Null for an empty handle. Valid while the handle is held: the collector never moves cells
    // and never frees a rooted one.
    T* get() const { return cell_; }
    T* operator->() const { return cell_; }
    explicit operator bool() const { return cell_ != nullptr; }

private:
    T* cell_ = nullptr;
    anvil::gc::DynamicRoot<T> root_;
};

}  // namespace velmora::world
