#pragma once
// A heap with the standard library's magic set and a rooted script thread: builtins are called
// from a hand-assembled script, exactly as compiled code calls them.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anvil/stdlib/library.hpp"
#include "anvil/vm/tests/vm_fixture.hpp"

namespace anvil::stdlib::test {

using vm::Value;
using vm::test::call_magic;
using vm::test::TestFunction;

inline Value I(int64_t i) { return Value::integer(i); }
inline Value F(double f) { return Value::number(f); }
inline Value B(bool b) { return Value::boolean(b); }
inline Value U() { return Value(); }

// A compact text of a value for expectations: strings quoted, floats in the JSON form ("1.0"),
// arrays "[a, b]", structs "{k: v}" in field order.
std::string repr(const Value& v);

// Returns `v`.
inline TestFunction returns(const Value& v) { return {"load_constant r0 c0\npush_stack_frame\nstack_push_1 r0\nreturn", {v}}; }

// Returns every argument it received, in order.
TestFunction echo_function();

struct Lib : vm::test::Vm {
    Lib();

    uint32_t position(std::string_view name);
    Value global(std::string_view name);

    // Calls a builtin by name with `args` (pinned for the whole test).
    Result<std::vector<Value>, vm::ExternError> call(std::string_view name, std::vector<Value> args = {});
    // The results by `repr`, separated by spaces, or "error: " and the error message.
    std::string show(std::string_view name, std::vector<Value> args = {});
    // The first result (undefined when none); the call must succeed.
    Value result(std::string_view name, std::vector<Value> args = {});

    Value str(std::string_view text) { return string(text); }
    Value arr(std::vector<Value> values);
    Value obj(std::vector<std::pair<std::string_view, Value>> fields, Value parent = Value());
    // A closure from hand-assembled code, pinned.
    Value fn(const TestFunction& f) { return pin(Value::closure(closure(f))); }
};

// The message of a failed call without "runtime error: " and the backtrace.
std::string error_message(const vm::ExternError& e);

}  // namespace anvil::stdlib::test
