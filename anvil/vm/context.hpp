#pragma once
// The interpreter: one collected script heap whose root is the `Context`.

#include <memory>

#include "anvil/gc/arena.hpp"
#include "anvil/gc/dynamic_roots.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::vm {

class Object;
class Registry;

// The heap's root: the global object, the dynamic root set, the registry of singletons and the
// string interner. Everything reachable from it survives collection; every operation that touches
// script values receives it.
class Context final : public gc::Cell {
public:
    explicit Context(gc::Arena& arena) : arena_(arena) {}

    gc::Arena& arena() { return arena_; }
    // The global scope: what the `globals` instruction yields and `this` at the outermost frame.
    Object& globals() { return *globals_; }
    Object* globals_ptr() { return globals_; }
    gc::DynamicRootSet& roots() { return arena_.roots(); }
    Registry& registry() { return *registry_; }
    Interner& interner() { return interner_; }

    void trace(gc::Tracer& t) const override;

private:
    friend class Interpreter;
    gc::Arena& arena_;
    Object* globals_ = nullptr;
    Registry* registry_ = nullptr;
    Interner interner_;
};

class Interpreter {
public:
    // A fresh heap whose root holds an empty global object (no parent), an empty root set, an
    // empty registry and an empty interner.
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
