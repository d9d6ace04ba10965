#pragma once
// The `format` module: `{}` templates (`fmt` and `format` are one builtin under two names), the
// scripts' own formatting of placeholders that carry text, terminal colours for log output,
// call-stack trimming and the member name of a magic-enum value.
//
// Templates are scanned by bytes: `{` and `}` never occur inside a UTF-8 sequence, so a valid text
// scans as characters and ill-formed bytes pass through unchanged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "anvil/util/result.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "anvil/vm/value.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/binding.hpp"

namespace velmora::runner::api::format {

// The values a template's placeholders take, first to last: a window of the calling thread's
// value stack, read by position. The values stay on the stack (rooted, never copied); script code
// that a placeholder runs works above the window and leaves it as it was.
class FormatArgs {
public:
    FormatArgs(vm::Thread& thread, size_t first, size_t end) : thread_(thread), pos_(first), end_(end) {}
    // The next value, or nothing when the queue is empty.
    std::optional<vm::Value> next() {
        if (pos_ >= end_) return std::nullopt;
        return thread_.stack[pos_++];
    }

private:
    vm::Thread& thread_;
    size_t pos_;
    size_t end_;
};

// Formats `tmpl` with the values of `args` into `out`: "{{" and "}}" are braces, "{}" takes the
// next value's text (`value_to_string`), "{text}" hands the text and the next value to the scripts'
// formatting function, a lone `}` at the very end is dropped. Fails with a `FormatExprErr`, or with
// the error of a formatting function or a `toString` method (with its script call stack); `out`
// then holds a partial text. Runs script code on `thread` above everything on its stack.
anvil::Result<void, vm::RuntimeError> format_value(std::string& out, vm::Context& cx, vm::Thread& thread,
                                                   std::string_view tmpl, FormatArgs& args);

// Appends the display text of a value: booleans, integers, floats in their display form ("1",
// "-0", "NaN"), strings as they are, user data by its string form. False, with nothing appended,
// for undefined, objects, arrays, functions and user data without a string form.
bool append_display_text(std::string& out, vm::Context& cx, const vm::Value& value);
// The same text as an interned string (a string value itself), or null when there is none.
vm::String* value_to_display_string(vm::Context& cx, const vm::Value& value);

// Calls the stored formatting function with the placeholder's text and the value, on `thread`
// above everything on its stack; the borrow of the callback state is released before the call, so
// the function may call any builtin. Gives its last result, or nothing when no function is stored
// or it returned nothing.
anvil::Result<std::optional<vm::Value>, vm::RuntimeError> call_formatting_function(vm::Context& cx,
                                                                                    vm::Thread& thread,
                                                                                    std::string_view text,
                                                                                    const vm::Value& value);

// The terminal sequences the module writes.
inline constexpr std::string_view kDimOn = "\x1b[2m";
inline constexpr std::string_view kResetAll = "\x1b[0m";

// The text of `text_trim_callstack` for a given working directory (nothing when unknown): the
// directory removed from the front, then one leading '\' or '/', between dim on and reset all.
std::string trim_callstack(std::string_view text, std::optional<std::string_view> working_directory);

// Builtins (`fmt` and `format` share one body).
anvil::Result<vm::Value, vm::RuntimeError> format(BuiltinCall& call, RestArgs args);
anvil::Result<void, vm::TypeError> provide_formatting_function(vm::Context& cx, vm::Value f);
vm::String* text_color_dim(vm::Context& cx, vm::String* text);
vm::String* text_color_logging(vm::Context& cx, int64_t level);
vm::String* text_trim_callstack(vm::Context& cx, vm::String* text);
vm::Value format_value_by_enum_name(vm::Context& cx, vm::String* enum_name, vm::Value value);

std::span<const BuiltinRow> format_builtins();

}  // namespace velmora::runner::api::format
