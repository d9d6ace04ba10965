/*
 * Turns VM errors into script values and back: a script throw passes through as its own value,
 * while a runtime error is wrapped in a user data cell whose string coercion interns the error's
 * message once and caches it weakly.
 */
#include "anvil/vm/error_value.hpp"

#include <string>

#include "anvil/util/fatal.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::vm {

std::optional<String*> ErrorMethods::coerce_string(Context& cx, UserData& ud) {
    ErrorPayload* p = ud.payload_if<ErrorPayload>();
    if (!p) fatal("called `Result::unwrap()` on an `Err` value: BadUserDataType");
    // The cache is weak, so once the collector has freed the string, upgrade yields nothing and
    // the message is interned again.
    if (String* cached = cx.arena().upgrade(p->message)) return cached;
    String* s = intern_string(cx, p->error.message());
    cx.arena().write_barrier(&ud);
    p->message = cx.arena().downgrade(s);
    return s;
}

Value error_to_value(Context& cx, const VmError& error) {
    if (error.is_script()) return error.thrown();
    UserData* ud = UserData::create(cx, ErrorPayload{error.runtime(), {}}, methods_singleton<ErrorMethods>(cx));
    return Value::user_data(ud);
}

std::optional<RuntimeError> runtime_error_of(const Value& value) {
    if (!value.is_user_data()) return std::nullopt;
    if (ErrorPayload* p = value.as_user_data()->payload_if<ErrorPayload>()) return p->error;
    return std::nullopt;
}

VmError value_to_error(const Value& value) {
    if (std::optional<RuntimeError> e = runtime_error_of(value)) return *e;
    return VmError::script(value);
}

}  // namespace anvil::vm
