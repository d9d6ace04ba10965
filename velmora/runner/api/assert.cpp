/*
 * Implements the script assertion builtins `assert`, `assert_eq`, `assert_neq` and
 * `assert_defined` on the calling thread's stack. On failure, `fail` truncates the stack to the
 * call's bottom. `fail_with_message` first builds a message from any arguments after the tested
 * operands, using `assert_message`, and falls back to a built-in text when there are none. On a
 * pass, `pass` erases only the tested operands, so the message arguments remain as the call's
 * results. `assert_builtins` exposes the four functions under their qualified names.
 */
#include "velmora/runner/api/assert.hpp"

#include "anvil/stdlib/arguments.hpp"
#include "velmora/runner/api/format.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::assert {

namespace {

using anvil::unexpected;

// The truth of an assertion's condition: undefined false, booleans themselves, integers above 0,
// floats above 0.5 (NaN false), any other kind true.
bool condition_holds(const vm::Value& v) { return vm::truthy(v); }

std::string display(const vm::Value& v) { return v.display(); }

// Ends a failed assertion: its arguments cut away, the error the call's.
Result<void, vm::VmError> fail(vm::Execution& ex, vm::RuntimeError error) {
    // Truncating to the call's bottom drops every argument of the failed call before the error is
    // returned.
    ex.thread().stack.resize(ex.stack_bottom());
    return unexpected(vm::VmError(std::move(error)));
}

// Fails with the message the arguments from `first` on make, or with `fallback` when they make
// none.
Result<void, vm::VmError> fail_with_message(vm::Context& cx, vm::Execution& ex, size_t first,
                                            std::string_view fallback) {
    vm::Thread& thread = ex.thread();
    // The message arguments run from `first` up to the stack top. A bad template, such as a
    // non-string or a formatting failure, becomes the returned error instead of the assertion's
    // own.
    auto message = assert_message(cx, thread, first, thread.stack.size());
    if (!message) return fail(ex, std::move(message).error());
    std::string text = *message ? std::move(**message) : std::string(fallback);
    return fail(ex, vm::RuntimeError(MessageError{std::move(text)}));
}

// Passes: the first `taken` arguments leave the stack, the rest stay as the call's results.
Result<void, vm::VmError> pass(vm::Execution& ex, size_t taken) {
    auto& stack = ex.thread().stack;
    const size_t bottom = ex.stack_bottom();
    // The erase is capped at the stack size. For example, with bottom 10, stack size 14 and taken
    // 1, only index 10 is removed, and the three values above it stay as results.
    stack.erase(stack.begin() + ptrdiff_t(bottom), stack.begin() + ptrdiff_t(std::min(bottom + taken, stack.size())));
    return {};
}

Result<void, vm::VmError> assert_condition(vm::Context& cx, vm::Execution& ex, uint64_t) {
    binding_detail::ThisRestore restore(ex);
    const size_t bottom = ex.stack_bottom();
    // No argument at all fails like a false condition.
    if (ex.arg_count() == 0) return fail(ex, vm::RuntimeError(MessageError{"Assert failed!"}));
    if (condition_holds(ex.arg(0))) return pass(ex, 1);
    // The message template, if any, sits right after the condition.
    return fail_with_message(cx, ex, bottom + 1, "Assert failed!");
}

// `assert_eq` (want_equal) and `assert_neq`.
Result<void, vm::VmError> compare(vm::Context& cx, vm::Execution& ex, bool want_equal) {
    binding_detail::ThisRestore restore(ex);
    const size_t bottom = ex.stack_bottom();
    if (ex.arg_count() == 0) return fail(ex, vm::RuntimeError(MessageError{"no lhs provided"}));
    if (ex.arg_count() == 1) return fail(ex, vm::RuntimeError(MessageError{"no rhs provided"}));
    const vm::Value lhs = ex.arg(0), rhs = ex.arg(1);
    // Comparing the equality result with `want_equal` lets one path serve both `assert_eq` and
    // `assert_neq`.
    if (anvil::stdlib::values_equal(lhs, rhs) == want_equal) return pass(ex, 2);
    // The fallback text is built only on failure and holds both operands' display strings.
    std::string fallback = want_equal ? "Values do not match: lhs " : "Values match: lhs ";
    fallback += display(lhs);
    fallback += " rhs ";
    fallback += display(rhs);
    return fail_with_message(cx, ex, bottom + 2, fallback);
}

Result<void, vm::VmError> assert_eq(vm::Context& cx, vm::Execution& ex, uint64_t) { return compare(cx, ex, true); }
Result<void, vm::VmError> assert_neq(vm::Context& cx, vm::Execution& ex, uint64_t) { return compare(cx, ex, false); }

Result<void, vm::VmError> assert_defined(vm::Context& cx, vm::Execution& ex, uint64_t) {
    binding_detail::ThisRestore restore(ex);
    const size_t bottom = ex.stack_bottom();
    // A pass returns without touching the stack, so all arguments remain. With no argument, the
    // check falls to the failure path and then to the fallback text, because position bottom + 1
    // lies past the stack top.
    if (ex.arg_count() > 0 && !ex.arg(0).is_undefined()) return {};
    return fail_with_message(cx, ex, bottom + 1, "Value is defined: undefined!");
}

// Each builtin ignores the trailing `uint64_t` parameter.
const BuiltinRow kAssertBuiltins[] = {
    {"velmora::runner::api::assert::assert", &assert_condition},
    {"velmora::runner::api::assert::assert_eq", &assert_eq},
    {"velmora::runner::api::assert::assert_neq", &assert_neq},
    {"velmora::runner::api::assert::assert_defined", &assert_defined},
};

}  // namespace

anvil::Result<std::optional<std::string>, vm::RuntimeError> assert_message(vm::Context& cx, vm::Thread& thread,
                                                                           size_t first, size_t end) {
    // An empty range is not an error: the caller then uses its own fallback text.
    if (first >= end) return std::optional<std::string>();
    const vm::Value tmpl = thread.stack[first];
    if (!tmpl.is_string()) return unexpected(vm::RuntimeError(MessageError{"expected a string for error message"}));
    // Only the values after the template are format arguments.
    format::FormatArgs args(thread, first + 1, end);
    std::string out;
    ANVIL_TRY(format::format_value(out, cx, thread, tmpl.as_string()->view(), args));
    return std::optional<std::string>(std::move(out));
}

std::span<const BuiltinRow> assert_builtins() { return kAssertBuiltins; }

}  // namespace velmora::runner::api::assert
