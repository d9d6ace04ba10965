#pragma once
// Errors as script values, for `pcall`: a thrown value stays itself; a runtime error becomes a user
// data cell holding the error, whose string form is the error's message. Throwing such a cell again
// turns it back into the runtime error it holds.

#include <optional>

#include "anvil/gc/arena.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/user_data.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class Context;

// The payload of an error user data: the error and its message, interned on first use and cached
// weakly so that a dropped message string does not stay alive for the cell's sake.
struct ErrorPayload {
    RuntimeError error;
    gc::Weak<String> message;
};

// The methods of error user data: all defaults except `coerce_string`.
class ErrorMethods final : public UserDataMethods {
public:
    std::optional<String*> coerce_string(Context& cx, UserData& ud) override;
};

Value error_to_value(Context& cx, const VmError& error);
// An error user data gives back its runtime error; any other value is a thrown script value.
VmError value_to_error(const Value& value);
// The runtime error held by an error user data, if `value` is one.
std::optional<RuntimeError> runtime_error_of(const Value& value);

}  // namespace anvil::vm
