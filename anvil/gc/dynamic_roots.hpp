#pragma once
// Dynamic roots: native code keeps heap cells alive across safe points by stashing them here.
// A handle keeps its cell alive until the last copy of the handle is dropped.

#include <memory>
#include <vector>

#include "anvil/gc/cell.hpp"
#include "anvil/util/fatal.hpp"

namespace anvil::gc {

class Tracer;
class DynamicRootSet;

class RootEntry {
public:
    RootEntry(Cell* cell, const DynamicRootSet* set) : cell_(cell), set_(set) {}

private:
    friend class DynamicRootSet;
    Cell* cell_;
    const DynamicRootSet* set_;
};

template <class T>
class DynamicRoot {
public:
    DynamicRoot() = default;
    bool is_null() const { return entry_ == nullptr; }

private:
    friend class DynamicRootSet;
    explicit DynamicRoot(std::shared_ptr<RootEntry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<RootEntry> entry_;
};

class DynamicRootSet {
public:
    DynamicRootSet() = default;
    DynamicRootSet(const DynamicRootSet&) = delete;
    DynamicRootSet& operator=(const DynamicRootSet&) = delete;
    ~DynamicRootSet();

    template <class T>
    DynamicRoot<T> stash(T* cell) {
        auto entry = std::make_shared<RootEntry>(cell, this);
        if (entries_.size() >= prune_at_) prune();
        entries_.push_back(entry);
        return DynamicRoot<T>(std::move(entry));
    }

    template <class T>
    T* fetch(const DynamicRoot<T>& root) const {
        if (!root.entry_ || root.entry_->set_ != this) fatal("mismatched root set");
        return static_cast<T*>(root.entry_->cell_);
    }

    // Number of handles still alive.
    size_t live_count() const;

    void trace(Tracer& tracer);

private:
    void prune();

    std::vector<std::weak_ptr<RootEntry>> entries_;
    size_t prune_at_ = 64;
};

}  // namespace anvil::gc
