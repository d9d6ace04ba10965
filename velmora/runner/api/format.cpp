/*
 * Builds the `format` module's builtins. `format_value` walks a template byte by byte: it copies
 * literal runs, turns doubled braces into single ones, and fills each placeholder with the next
 * value from a FormatArgs window on the caller's stack. A bare `{}` uses the value's own text. A
 * `{text}` placeholder goes through `call_formatting_function`, which runs the script function
 * that `provide_formatting_function` stored in the CallbackState. The display helpers turn single
 * values into text without running script code, and the colour and call-stack helpers wrap text in
 * terminal sequences.
 */
#include "velmora/runner/api/format.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "anvil/stdlib/errors.hpp"
#include "anvil/stdlib/format.hpp"
#include "anvil/stdlib/utf8.hpp"
#include "anvil/vm/conversion.hpp"
#include "anvil/vm/float_text.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/user_data.hpp"
#include "velmora/host/enum_to_string_data.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/callback_state.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::format {

namespace {

using anvil::unexpected;

// Every template syntax error goes through here, so each one surfaces to scripts as the same
// runtime error kind carrying a FormatExprErr tag.
vm::RuntimeError format_error(FormatExprErr e) { return vm::RuntimeError(std::move(e)); }

// Appends the text of a placeholder's value, or fails with `FailedtoFormatArg`.
anvil::Result<void, vm::RuntimeError> append_value_text(std::string& out, vm::Context& cx, vm::Thread& thread,
                                                        const vm::Value& value) {
    // Strings skip `value_to_string`, so no script code runs for them.
    if (value.is_string()) {
        out += value.as_string()->view();
        return {};
    }
    // This may run a script `toString`. Any failure is reported only as `FailedtoFormatArg`, and
    // the underlying error is dropped.
    auto text = anvil::stdlib::value_to_string(cx, thread, value);
    if (!text) return unexpected(format_error(FormatExprErr(tag<"FailedtoFormatArg">)));
    out += (*text)->view();
    return {};
}

}  // namespace

// Text is appended as the scan goes, so on failure `out` keeps everything written up to the bad
// spot. For example, "a{{b}}c{}" with the value 5 gives "a{b}c5", and "x}y" fails at the `}` with
// UnexpectedRightBrace.
anvil::Result<void, vm::RuntimeError> format_value(std::string& out, vm::Context& cx, vm::Thread& thread,
                                                   std::string_view tmpl, FormatArgs& args) {
    const size_t n = tmpl.size();
    size_t i = 0;
    while (i < n) {
        // Plain text up to the next brace goes in as one piece.
        size_t brace = tmpl.find_first_of("{}", i);
        if (brace == std::string_view::npos) brace = n;
        out.append(tmpl.data() + i, brace - i);
        i = brace;
        if (i == n) break;

        if (tmpl[i] == '}') {
            // A `}` that is the last byte cannot start a "}}" pair, so it is skipped without
            // error.
            if (i + 1 == n) break;  // a lone `}` at the very end is dropped
            if (tmpl[i + 1] != '}') return unexpected(format_error(FormatExprErr(tag<"UnexpectedRightBrace">)));
            out += '}';
            i += 2;
            continue;
        }

        // `{`
        if (i + 1 == n) return unexpected(format_error(FormatExprErr(tag<"UnclosedLeftBrace">)));
        const char d = tmpl[i + 1];
        if (d == '{') {
            out += '{';
            i += 2;
            continue;
        }
        if (d == '}') {
            std::optional<vm::Value> value = args.next();
            if (!value) return unexpected(format_error(FormatExprErr(tag<"RanOutOfFormatArgs">)));
            ANVIL_TRY(append_value_text(out, cx, thread, *value));
            i += 2;
            continue;
        }
        // A placeholder with text: everything up to the closing brace, which must come before any
        // other opening one.
        const size_t text_start = i + 1;
        // The search starts one byte past the text's first character, which is already known to be
        // neither brace. For "{a{b}" it finds the inner `{` (UnexpectedLeftBrace), and for "{x" it
        // finds nothing (UnclosedLeftBrace).
        const size_t close = tmpl.find_first_of("{}", text_start + 1);
        if (close == std::string_view::npos) return unexpected(format_error(FormatExprErr(tag<"UnclosedLeftBrace">)));
        if (tmpl[close] == '{') return unexpected(format_error(FormatExprErr(tag<"UnexpectedLeftBrace">)));
        // A `{text}` placeholder takes a value from the queue just as `{}` does, so "{hex} {}"
        // reads two values.
        std::optional<vm::Value> value = args.next();
        if (!value) return unexpected(format_error(FormatExprErr(tag<"RanOutOfFormatArgs">)));
        std::optional<vm::Value> formatted =
            ANVIL_TRY(call_formatting_function(cx, thread, tmpl.substr(text_start, close - text_start), *value));
        // When no formatting function is stored, or it returns nothing, the placeholder becomes
        // the literal text "undefined".
        if (formatted) ANVIL_TRY(append_value_text(out, cx, thread, *formatted));
        else out += "undefined";
        i = close + 1;
    }
    return {};
}

// Runs no script code. Floats use the display form, and user data counts only if `coerce_string`
// yields a string.
bool append_display_text(std::string& out, vm::Context& cx, const vm::Value& value) {
    switch (value.tag()) {
        case vm::Tag::Boolean: out += value.as_boolean() ? "true" : "false"; return true;
        case vm::Tag::Integer: anvil::stdlib::append_int(out, value.as_integer()); return true;
        case vm::Tag::Float: vm::format_float_display(out, value.as_float()); return true;
        case vm::Tag::String: out += value.as_string()->view(); return true;
        case vm::Tag::UserData:
            if (std::optional<vm::String*> s = value.as_user_data()->coerce_string(cx)) {
                out += (*s)->view();
                return true;
            }
            return false;
        default: return false;
    }
}

vm::String* value_to_display_string(vm::Context& cx, const vm::Value& value) {
    // A string value is returned as the same object, without interning a copy.
    if (value.is_string()) return value.as_string();
    if (value.is_user_data()) {
        std::optional<vm::String*> s = value.as_user_data()->coerce_string(cx);
        return s ? *s : nullptr;
    }
    std::string text;
    // Undefined, objects, arrays and functions end here with null. The caller `format` then
    // substitutes an empty string.
    if (!append_display_text(text, cx, value)) return nullptr;
    return vm::intern_string(cx, text);
}

anvil::Result<std::optional<vm::Value>, vm::RuntimeError> call_formatting_function(vm::Context& cx,
                                                                                    vm::Thread& thread,
                                                                                    std::string_view text,
                                                                                    const vm::Value& value) {
    // A copy of the slot shares its root, so the function stays alive even when the call replaces
    // it; the borrow ends before any script code runs.
    world::CallableSlot function = borrow<world::CallbackState>(cx)->formatting_function;
    // An empty slot means no function was provided, which is not an error: the caller prints
    // "undefined".
    if (function.empty()) return std::optional<vm::Value>();

    vm::String* text_string = vm::intern_string(cx, text);
    // Everything at or above `base` belongs to this call. The text and the value are its two
    // arguments, and the stack is cut back to `base` afterwards, so the FormatArgs window below is
    // left as it was.
    const size_t base = thread.stack.size();
    // The thread's stack is about to be written, so the arena is told first.
    cx.arena().write_barrier(&thread);
    thread.stack.push_back(vm::Value::string(text_string));
    thread.stack.push_back(value);
    if (auto r = thread.call(cx, function.value(), base); !r) {
        return unexpected(vm::RuntimeError(vm::to_extern_error(r.error())));
    }
    std::optional<vm::Value> result;
    // Only the topmost result is kept. A call that leaves nothing above `base` gives an empty
    // optional.
    if (thread.stack.size() > base) result = thread.stack.back();
    thread.stack.resize(base);
    return result;
}

// Example: with the working directory "/work" and text "/work/src/a.vm:3", the prefix and then the
// leading '/' are removed, giving dim "src/a.vm:3" followed by reset. The directory must match the
// exact start of the text.
std::string trim_callstack(std::string_view text, std::optional<std::string_view> working_directory) {
    if (working_directory && text.starts_with(*working_directory)) text.remove_prefix(working_directory->size());
    if (!text.empty() && (text.front() == '\\' || text.front() == '/')) text.remove_prefix(1);
    std::string out;
    out.reserve(kDimOn.size() + text.size() + kResetAll.size());
    out += kDimOn;
    out += text;
    out += kResetAll;
    return out;
}

// ---- Builtins ------------------------------------------------------------------------------

anvil::Result<vm::Value, vm::RuntimeError> format(BuiltinCall& call, RestArgs args) {
    vm::Context& cx = call.cx();
    // With zero or one argument there is no template. The single value (or undefined) is shown by
    // its display text, and a value without one yields an empty string.
    if (args.values.size() < 2) {
        const vm::Value v = args.values.empty() ? vm::Value() : args.values[0];
        vm::String* s = value_to_display_string(cx, v);
        return vm::Value::string(s ? s : vm::intern_string(cx, ""));
    }
    if (!args.values[0].is_string()) return unexpected(vm::RuntimeError(MessageError{"format expects a format string"}));
    vm::String* tmpl = args.values[0].as_string();

    // The arguments stay where the call put them; placeholders read them by position.
    vm::Thread& thread = call.thread();
    // The template sits at the stack bottom and the values follow it. With three arguments, the
    // window covers bottom+1 and bottom+2, which holds two placeholder values.
    const size_t first = call.execution().stack_bottom() + 1;
    FormatArgs queue(thread, first, call.execution().stack_bottom() + args.values.size());
    std::string out;
    // The 16 bytes per value is only a first guess for the buffer size, and the string grows past
    // it as needed.
    out.reserve(tmpl->view().size() + 16 * (args.values.size() - 1));
    ANVIL_TRY(format_value(out, cx, thread, tmpl->view(), queue));
    // The length is checked before interning, so an oversized result fails instead of becoming a
    // string.
    ANVIL_TRY(vm::check_string_length(cx.arena(), out.size()));
    return vm::intern_value(cx, out);
}

anvil::Result<void, vm::TypeError> provide_formatting_function(vm::Context& cx, vm::Value f) {
    // Only closures and callbacks are accepted. A new function replaces any earlier one, and this
    // does not call the function.
    if (!f.is_closure() && !f.is_callback()) return unexpected(anvil::stdlib::type_error("callback or closure", f));
    borrow_mut<world::CallbackState>(cx)->formatting_function = world::CallableSlot::holding(cx, f);
    return {};
}

vm::String* text_color_dim(vm::Context& cx, vm::String* text) {
    std::string out;
    out.reserve(kDimOn.size() + text->view().size() + kResetAll.size());
    out += kDimOn;
    out += text->view();
    out += kResetAll;
    return vm::intern_string(cx, out);
}

// Levels 0, 1 and 2 get their own label. Every other value, negative ones included, gets the ERROR
// label. Labels are padded to five characters so log columns line up.
vm::String* text_color_logging(vm::Context& cx, int64_t level) {
    switch (level) {
        case 0: return vm::intern_string(cx, "\x1b[35mTRACE\x1b[39m");
        case 1: return vm::intern_string(cx, "\x1b[32m INFO\x1b[39m");
        case 2: return vm::intern_string(cx, "\x1b[33m WARN\x1b[39m");
        default: return vm::intern_string(cx, "\x1b[31mERROR\x1b[39m");
    }
}

vm::String* text_trim_callstack(vm::Context& cx, vm::String* text) {
    // The working directory counts only when it can be read and is valid UTF-8.
    std::string cwd(PATH_MAX, '\0');
    std::optional<std::string_view> working_directory;
    while (true) {
        if (::getcwd(cwd.data(), cwd.size())) {
            // `getcwd` writes a terminated string into a larger buffer, so the string is cut back
            // to the text before the terminator.
            cwd.resize(std::char_traits<char>::length(cwd.c_str()));
            if (!anvil::stdlib::utf8::validate(cwd)) working_directory = cwd;
            break;
        }
        if (errno != ERANGE || cwd.size() > (1u << 20)) break;
        cwd.resize(cwd.size() * 2);
    }
    return vm::intern_string(cx, trim_callstack(text->view(), working_directory));
}

vm::Value format_value_by_enum_name(vm::Context& cx, vm::String* enum_name, vm::Value value) {
    // Every miss returns the empty value rather than an error: an unknown enum name, a value that
    // is neither boolean nor number, a failed conversion to i64, or a number with no member.
    const EnumToStringData* entry = find_enum_to_string_data(enum_name->view());
    if (!entry) return vm::Value();
    if (!value.is_boolean() && !value.is_number()) return vm::Value();
    auto number = vm::from_value_i64(value);
    if (!number) return vm::Value();
    auto found = entry->by_value.find(*number);
    if (found == entry->by_value.end()) return vm::Value();
    return vm::intern_value(cx, found->second);
}

namespace {

// `format` appears twice, so scripts can call it as both `format` and `fmt`.
const BuiltinRow kFormatBuiltins[] = {
    builtin_row<&format>("velmora::runner::api::format::format"),
    builtin_row<&format>("velmora::runner::api::format::fmt"),
    VELMORA_API_BUILTIN(format, provide_formatting_function),
    VELMORA_API_BUILTIN(format, text_color_dim),
    VELMORA_API_BUILTIN(format, text_color_logging),
    VELMORA_API_BUILTIN(format, text_trim_callstack),
    VELMORA_API_BUILTIN(format, format_value_by_enum_name),
};

}  // namespace

std::span<const BuiltinRow> format_builtins() { return kFormatBuiltins; }

}  // namespace velmora::runner::api::format
