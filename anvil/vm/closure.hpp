#pragma once
// Closures: a prototype bound to concrete heap variables and an optional `this`, the script-visible
// function value.

#include <cstdint>
#include <vector>

#include "anvil/gc/arena.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/prototype.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class Context;

// One entry of a closure's heap-variable list: an own slot of the running call (`cell` null,
// `owned` its index) or a shared cell (statics and captured variables).
struct HeapVar {
    HeapCell* cell = nullptr;
    uint32_t owned = 0;
};

class HeapVarList final : public gc::Cell {
public:
    explicit HeapVarList(std::vector<HeapVar> vars) : vars(std::move(vars)) {}
    void trace(gc::Tracer& t) const override {
        for (const HeapVar& v : vars) t.mark(v.cell);
    }
    const std::vector<HeapVar> vars;
};

class Closure final : public gc::Cell {
public:
    // Binds a closure with no enclosing function: `Owned` descriptors stay own slots, `Static` ones
    // take the prototype's cells; an `UpValue` descriptor fails with `MissingUpValue`.
    static Result<Closure*, MissingUpValue> create(Context& cx, Prototype* proto, const Value& this_value);
    // A closure from its parts (the `closure` instruction builds the heap-variable list itself).
    static Closure* from_parts(Context& cx, Prototype* proto, HeapVarList* vars, const Value& this_value);
    // A copy sharing prototype and heap variables, with another bound `this` (undefined for none).
    Closure* rebind(Context& cx, const Value& this_value) const;

    // Undefined when the closure has no bound `this`.
    const Value& bound_this() const { return this_; }
    Prototype* prototype() const { return proto_; }
    HeapVarList* heap_vars() const { return vars_; }
    // The entries of `heap_vars` (a list never changes), reached in one load less.
    const HeapVar* heap_var_data() const { return var_data_; }
    // What entering a call needs of the prototype, kept beside it so that a call reaches it in
    // one load less: the first step of the decoded code, its argument prefix (see
    // `DecodedCode::argument_prefix` and `arguments_in_place`) and the number of own heap slots.
    const Step* entry() const { return entry_; }
    int argument_prefix() const { return argument_prefix_; }
    bool arguments_in_place() const { return arguments_in_place_; }
    uint32_t owned_heap_count() const { return owned_heap_count_; }

    void trace(gc::Tracer& t) const override;

private:
    friend class gc::Arena;
    Closure(const Value& this_value, Prototype* proto, HeapVarList* vars);

    Value this_;
    Prototype* proto_;
    HeapVarList* vars_;
    const HeapVar* var_data_;
    const Step* entry_;
    int32_t argument_prefix_;
    bool arguments_in_place_;
    uint32_t owned_heap_count_;
};

}  // namespace anvil::vm
