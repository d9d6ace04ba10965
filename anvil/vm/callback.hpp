#pragma once
// Callbacks: native functions as script values. A callback receives an `Execution` through which it
// reads its arguments from the thread's value stack and leaves its results in their place.

#include "anvil/gc/arena.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class Context;
class Execution;

// The native side of a callback: its state (often none) and the operation that runs it. Native
// functions with state subclass it (and trace what they hold).
class CallbackFn : public gc::Cell {
public:
    virtual Result<void, VmError> call(Context& cx, Execution& ex) = 0;
};

using NativeFn = Result<void, VmError> (*)(Context& cx, Execution& ex);

// A stateless native function.
class NativeCallbackFn final : public CallbackFn {
public:
    explicit NativeCallbackFn(NativeFn fn) : fn_(fn) {}
    Result<void, VmError> call(Context& cx, Execution& ex) override { return fn_(cx, ex); }

private:
    NativeFn fn_;
};

class Callback final : public gc::Cell {
public:
    static Callback* create(Context& cx, CallbackFn* fn, const Value& this_value = Value());
    static Callback* from_fn(Context& cx, NativeFn fn, const Value& this_value = Value());
    // A copy sharing the native function, with another bound `this` (undefined for none).
    Callback* rebind(Context& cx, const Value& this_value) const { return create(cx, fn_, this_value); }

    const Value& bound_this() const { return this_; }
    CallbackFn* function() const { return fn_; }

    void trace(gc::Tracer& t) const override {
        this_.trace(t);
        t.mark(fn_);
    }

private:
    friend class gc::Arena;
    Callback(const Value& this_value, CallbackFn* fn) : this_(this_value), fn_(fn) {}

    Value this_;
    CallbackFn* fn_;
};

}  // namespace anvil::vm
