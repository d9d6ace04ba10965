/*
 * Allocates callbacks in the context's arena; from_fn first wraps a plain function pointer in a
 * stateless NativeCallbackFn cell, then binds `this`.
 */
#include "anvil/vm/callback.hpp"

#include "anvil/vm/context.hpp"

namespace anvil::vm {

Callback* Callback::create(Context& cx, CallbackFn* fn, const Value& this_value) {
    return cx.arena().make<Callback>(this_value, fn);
}

Callback* Callback::from_fn(Context& cx, NativeFn fn, const Value& this_value) {
    return create(cx, cx.arena().make<NativeCallbackFn>(fn), this_value);
}

}  // namespace anvil::vm
