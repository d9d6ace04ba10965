#pragma once
// The text form of every script value, and the "{N}" format templates of `string` and
// `show_debug_message`.
//
// Strings are written as their text, numbers in their display form, arrays as "[a, b]", structs
// as "{ k: v }" unless they have a `toString` function, which is then called with the struct as
// `this`. An array or struct met a second time in the same value is written "<recursive array>" /
// "<recursive object>". Arrays and structs are written from a snapshot of their contents, so a
// `toString` that changes them cannot tear what is being written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

#include "anvil/util/result.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {
class Context;
class String;
class Thread;
}  // namespace anvil::vm

namespace anvil::stdlib {

// Nested arrays and structs (counted across nested formatting calls) beyond which formatting
// stops with an error instead of recursing further.
inline constexpr uint32_t kMaxFormatDepth = 512;

// A string as itself; any other value written and interned. `thread` runs `toString` functions
// above everything on its stacks, which are back at their lengths when this returns.
Result<vm::String*, vm::RuntimeError> value_to_string(vm::Context& cx, vm::Thread& thread, const vm::Value& value);

// Appends the text of `value` with a fresh set of visited arrays and structs.
Result<void, vm::RuntimeError> format_value_into(std::string& out, vm::Context& cx, vm::Thread& thread,
                                                 const vm::Value& value);

// One piece of a format template: text to copy, or the number N of a "{N}" placeholder.
struct TemplatePiece {
    enum class Kind : uint8_t { Text, Placeholder };
    Kind kind;
    std::string_view text;  // Text
    uint64_t index;         // Placeholder
};

// Walks a template's pieces in order. Usage: `for (TemplateScanner s(t); auto p = s.next();)`.
class TemplateScanner {
public:
    explicit TemplateScanner(std::string_view tmpl) : rest_(tmpl) {}
    std::optional<TemplatePiece> next();

private:
    std::string_view rest_;
    size_t scanned_ = 0;  // bytes of `rest_` already known to be plain text
};

// Writes template `tmpl` into `out`: text pieces unchanged, "{N}" as the text of argument N, read
// from `thread.stack[args_begin + N]` when N < args_count and as "undefined" otherwise. The
// arguments stay on the stack (by position) while `toString` functions run above them.
template <class Sink>
Result<void, vm::RuntimeError> expand_template(Sink& sink, vm::Context& cx, vm::Thread& thread, std::string_view tmpl,
                                               size_t args_begin, size_t args_count);

}  // namespace anvil::stdlib

#include "anvil/stdlib/format_inl.hpp"
