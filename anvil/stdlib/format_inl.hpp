/*
 * Expands a format template into a sink one piece at a time. Text pieces and string arguments go
 * straight through, and a placeholder past the last argument writes "undefined". Any other
 * argument is formatted into a buffer that is reused across placeholders.
 */
#pragma once
// The template expansion of format.hpp (a template over the output sink).

#include "anvil/stdlib/errors.hpp"
#include "anvil/stdlib/format.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/thread/thread.hpp"

namespace anvil::stdlib {

// A sink takes `Result<void, RuntimeError> write(std::string_view)`.
template <class Sink>
Result<void, vm::RuntimeError> expand_template(Sink& sink, vm::Context& cx, vm::Thread& thread, std::string_view tmpl,
                                               size_t args_begin, size_t args_count) {
    std::string buffer;
    TemplateScanner scanner(tmpl);
    while (std::optional<TemplatePiece> piece = scanner.next()) {
        if (piece->kind == TemplatePiece::Kind::Text) {
            ANVIL_TRY(sink.write(piece->text));
            continue;
        }
        if (piece->index >= args_count) {
            ANVIL_TRY(sink.write("undefined"));
            continue;
        }
        // The argument is copied out and read by position, because a `toString` run during
        // formatting may push onto the stack and reallocate it.
        vm::Value arg = thread.stack[args_begin + size_t(piece->index)];
        if (arg.is_string()) {
            ANVIL_TRY(sink.write(arg.as_string()->view()));
            continue;
        }
        buffer.clear();
        if (auto r = format_value_into(buffer, cx, thread, arg); !r) {
            return unexpected(vm::RuntimeError(ToStringError{std::move(r).error()}));
        }
        ANVIL_TRY(sink.write(buffer));
    }
    return {};
}

}  // namespace anvil::stdlib
