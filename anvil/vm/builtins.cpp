/*
 * Implements the core builtin functions as native callbacks and registers them. CoreBuiltins
 * builds one callback per builtin plus a shared object iterator. MagicSet::core pairs
 * kCoreBuiltinNames[i] with callbacks[i], so the two lists must stay in the same order. Each
 * builtin reads its arguments from the Execution, returns an error for wrong kinds and sets its
 * results on the Execution.
 */
#include "anvil/vm/builtins.hpp"

#include <string>

#include "anvil/vm/callback.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/error_value.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/operators.hpp"
#include "anvil/vm/registry.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "anvil/vm/user_data.hpp"

namespace anvil::vm {

namespace {

using Outcome = Result<void, VmError>;

// Builds a type error naming the kind that was expected and the kind actually found.
TypeError expected(std::string_view what, const Value& found) {
    return TypeError{std::string(what), std::string(found.kind_name())};
}

bool is_function(const Value& v) { return v.is_closure() || v.is_callback(); }

Outcome builtin_method(Context& cx, Execution& ex) {
    Value self = ex.arg(0), function = ex.arg(1);
    if (!is_function(function)) return unexpected(expected("callback or closure", function));
    // Only undefined, objects and user data may become the bound this.
    if (!self.is_undefined() && !self.is_object() && !self.is_user_data()) {
        return unexpected(MessageError{"self value must be an object, userdata, or undefined"});
    }
    ex.set_result(rebind_this(cx, function, self));
    return {};
}

Outcome builtin_pcall(Context& cx, Execution& ex) {
    Value function = ex.arg(0);
    if (!is_function(function)) return unexpected(expected("callback or closure", function));
    Thread& th = ex.thread();
    // stack_bottom is the slot holding the function argument, and the callee's arguments start one
    // slot above it.
    const size_t slot = ex.stack_bottom();
    // The remaining arguments are the callee's; a closure's own bound `this` is pushed by the call,
    // otherwise the caller's `this` stays in force.
    if (auto r = th.call(cx, function, slot + 1)) {
        // On success, the slot that held the function is overwritten with true.
        th.stack[slot] = Value::boolean(true);
        return {};
    } else {
        Value error = error_to_value(cx, r.error().error);
        // On failure, everything from the function's slot up is dropped and replaced by exactly
        // two results, false and the error value.
        th.stack.resize(slot);
        th.stack.push_back(Value::boolean(false));
        th.stack.push_back(error);
        return {};
    }
}

Outcome builtin_get_super(Context&, Execution& ex) {
    Value object = ex.arg(0);
    if (!object.is_object()) return unexpected(expected("Object", object));
    Object* parent = object.as_object()->parent();
    ex.set_result(parent ? Value::object(parent) : Value());
    return {};
}

Outcome builtin_set_super(Context& cx, Execution& ex) {
    Value object = ex.arg(0), parent = ex.arg(1);
    if (!object.is_object()) return unexpected(expected("Object", object));
    if (!parent.is_object() && !parent.is_undefined()) return unexpected(expected("Object", parent));
    Object* target = object.as_object();
    // Walks up the chain from the new parent; meeting the target means the new link would close a
    // cycle. For example, if b's parent is a, setting a's parent to b reaches a and fails.
    for (Object* p = parent.is_object() ? parent.as_object() : nullptr; p; p = p->parent()) {
        if (p == target) return unexpected(CyclicObjectParent{});
    }
    target->borrow_mut(cx).set_parent(parent.is_object() ? parent.as_object() : nullptr);
    ex.clear();
    return {};
}

Outcome builtin_init_constructor_super(Context& cx, Execution& ex) {
    Value function = ex.arg(0);
    if (!function.is_closure()) return unexpected(expected("Closure", function));
    ConstructorSuperSlot* slot = function.as_closure()->prototype()->constructor_super();
    // The object is made on the first call and then reused, so every later call on a closure with
    // that prototype returns the same object.
    if (!slot->object) {
        Object* fresh = Object::create(cx);
        // The slot is a heap cell that receives a new pointer, so the barrier runs before the
        // store.
        cx.arena().write_barrier(slot);
        slot->object = fresh;
    }
    ex.set_result(Value::object(slot->object));
    return {};
}

Outcome builtin_get_constructor_super(Context&, Execution& ex) {
    Value function = ex.arg(0);
    if (!function.is_closure()) return unexpected(expected("Closure", function));
    Object* super = function.as_closure()->prototype()->constructor_super()->object;
    // This is undefined until builtin_init_constructor_super has run for this prototype.
    ex.set_result(super ? Value::object(super) : Value());
    return {};
}

// Called with (state, control): yields (false, state) while control is truthy, so a `with` over a
// single target runs its body exactly once with that target as `this`.
Outcome builtin_object_iter(Context&, Execution& ex) {
    // A missing control argument ends the iteration just as a falsy one does.
    if (ex.arg_count() < 2 || !truthy(ex.arg(1))) {
        ex.clear();
        return {};
    }
    Value state = ex.arg(0);
    ex.set_results({Value::boolean(false), state});
    return {};
}

// The `__with_loop_iter` callback; its native state is the object iterator it hands out.
class WithLoopIterFn final : public CallbackFn {
public:
    explicit WithLoopIterFn(Callback* object_iter) : object_iter_(object_iter) {}

    Result<void, VmError> call(Context& cx, Execution& ex) override {
        Value target = ex.arg(0);
        Value iter = Value::callback(object_iter_);
        if (target.is_object()) {
            // An object target uses the shared object iterator with control true, so the body runs
            // once.
            ex.set_results({iter, target, Value::boolean(true)});
            return {};
        }
        if (!target.is_user_data()) return unexpected(MessageError{"with loop target must be object or userdata"});
        auto answer = target.as_user_data()->with_iter(cx);
        // An error from the user data's with_iter is passed on unchanged.
        if (!answer) return unexpected(std::move(answer).error());
        // An empty answer makes the user data follow the same single-pass path as an object.
        if (!*answer) {
            ex.set_results({iter, target, Value::boolean(true)});
        } else {
            const WithIterator& it = **answer;
            ex.set_results({it.function, it.state, it.control});
        }
        return {};
    }

    // object_iter_ is marked so that the iterator stays alive as long as this function does.
    void trace(gc::Tracer& t) const override { t.mark(object_iter_); }

private:
    Callback* object_iter_;
};

}  // namespace

CoreBuiltins::CoreBuiltins(Context& cx) {
    object_iter = Callback::from_fn(cx, builtin_object_iter);
    // MagicSet::core pairs entry i with kCoreBuiltinNames[i], so this order must follow that list.
    callbacks = {
        Callback::from_fn(cx, builtin_method),
        Callback::from_fn(cx, builtin_pcall),
        Callback::from_fn(cx, builtin_get_super),
        Callback::from_fn(cx, builtin_set_super),
        Callback::from_fn(cx, builtin_init_constructor_super),
        Callback::from_fn(cx, builtin_get_constructor_super),
        Callback::create(cx, cx.arena().make<WithLoopIterFn>(object_iter)),
    };
}

void CoreBuiltins::trace(gc::Tracer& t) const {
    for (Callback* c : callbacks) t.mark(c);
    t.mark(object_iter);
}

Value rebind_this(Context& cx, const Value& function, const Value& this_value) {
    if (function.is_closure()) return Value::closure(function.as_closure()->rebind(cx, this_value));
    if (function.is_callback()) return Value::callback(function.as_callback()->rebind(cx, this_value));
    return function;
}

MagicSet* MagicSet::core(Context& cx) {
    // Every set built here shares the single CoreBuiltins held by the registry.
    const CoreBuiltins& core = cx.registry().singleton<CoreBuiltins>(cx);
    MagicSet* set = create(cx);
    for (size_t i = 0; i < kCoreBuiltinNames.size(); ++i) {
        // Each name is interned and paired with its callback, wrapped as a magic constant.
        set->insert(cx, intern_string(cx, kCoreBuiltinNames[i]),
                    MagicConstant::create(cx, Value::callback(core.callbacks[i])));
    }
    return set;
}

}  // namespace anvil::vm
