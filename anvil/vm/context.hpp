#pragma once
// The interpreter: one collected script heap whose root is the `Context`.

#include <memory>

#include "anvil/gc/arena.hpp"
#include "anvil/gc/dynamic_roots.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::vm {

// The heap's root: everything reachable from it survives collection. Every operation that touches
// script values receives it.
class Context final : public gc::Cell {
public:
    explicit Context(gc::Arena& arena) : arena_(arena) {}

    gc::Arena& arena() { return arena_; }
    Interner& interner() { return interner_; }
    gc::DynamicRootSet& roots() { return arena_.roots(); }

    void trace(gc::Tracer& t) const override;

private:
    gc::Arena& arena_;
    Interner interner_;
};

class Interpreter {
public:
    Interpreter();
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    Context& context() { return *context_; }
    gc::Arena& arena() { return *arena_; }
    gc::Metrics& metrics() { return arena_->metrics(); }

    // One incremental collection step; the host calls it between script calls.
    void collect_step() { arena_->collect_step(); }
    void collect_all() { arena_->collect_all(); }

private:
    std::unique_ptr<gc::Arena> arena_;
    Context* context_;
};

}  // namespace anvil::vm
