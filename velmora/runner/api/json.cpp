/*
 * Turns a script value into JSON text for the `json` module's two builtins. Each public function
 * fixes its text options (pretty, or compact with a callback for non-finite numbers) and its error
 * type, then calls `stringify`. `stringify` runs the library writer, maps its failures through
 * `module_error`, checks the text against the VM string limit and interns it. `kJsonBuiltins`
 * lists both for registration through `json_builtins`.
 */
#include "velmora/runner/api/json.hpp"

#include <string>

#include "anvil/stdlib/json.hpp"
#include "anvil/util/named_logger.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::json {

namespace {

using anvil::unexpected;
using anvil::stdlib::JsonConversionError;
using anvil::stdlib::JsonTextOptions;

spdlog::logger& json_log() { return anvil::named_logger("velmora::runner::api::json"); }

// The compact writer calls this with the offending number, which is ignored; the only effect is
// one error line on the module's logger.
void log_non_finite(double) { json_log().error("invalid numerical representation...saving as 0"); }

// The module's own error for the conversion failures it names; the depth and length limits are
// the JSON writer's own errors.
template <class Err>
vm::RuntimeError module_error(const JsonConversionError& e) {
    using Kind = JsonConversionError::Kind;
    // Recursive and InvalidConversion become the module's own error, carrying the kind text of the
    // value that failed.
    switch (e.kind) {
        case Kind::Recursive: return vm::RuntimeError(Err(tag<"Recursive">, std::string(e.kind_of_value)));
        case Kind::InvalidConversion:
            return vm::RuntimeError(Err(tag<"InvalidConversion">, std::string(e.kind_of_value)));
        case Kind::InvalidNumericalRepresentation:
            // Only `JsonStringifyErr` is built here with the number; for any other `Err` this case
            // breaks and falls to the generic wrap below.
            if constexpr (std::is_same_v<Err, JsonStringifyErr>) {
                return vm::RuntimeError(Err(tag<"InvalidNumericalRepresentation">, e.number));
            }
            break;
        case Kind::TooDeep:
        case Kind::TooLong: break;
    }
    // TooDeep, TooLong and any case not mapped above are passed on as the writer's own error,
    // unchanged.
    return vm::RuntimeError(e);
}

template <class Err>
anvil::Result<vm::Value, vm::RuntimeError> stringify(vm::Context& cx, const vm::Value& value,
                                                     const JsonTextOptions& options) {
    auto text = anvil::stdlib::value_to_json_text(cx, value, options);
    if (!text) return unexpected(module_error<Err>(text.error()));
    // Checked before interning, so text over the arena's string limit returns that error instead
    // of creating a string.
    ANVIL_TRY(vm::check_string_length(cx.arena(), text->size()));
    return vm::intern_value(cx, *text);
}

}  // namespace

anvil::Result<vm::Value, vm::RuntimeError> json_stringify_pretty(vm::Context& cx, vm::Value value) {
    // No non-finite callback is given, and the errors use `JsonStringifyErr`, the one type for
    // which `module_error` keeps the rejected number.
    static constexpr JsonTextOptions kPretty{JsonTextOptions::Layout::Pretty, vm::ExponentSign::OnlyNegative, nullptr};
    return stringify<JsonStringifyErr>(cx, value, kPretty);
}

anvil::Result<vm::Value, vm::RuntimeError> json_stringify_handle_numbers(vm::Context& cx, vm::Value value) {
    // The compact layout goes with `log_non_finite`, so the writer reports non-finite numbers to
    // the log through this callback.
    static constexpr JsonTextOptions kCompact{JsonTextOptions::Layout::Compact, vm::ExponentSign::OnlyNegative,
                                              &log_non_finite};
    return stringify<JsonConvertErr>(cx, value, kCompact);
}

namespace {

// Rows are registered in this order.
const BuiltinRow kJsonBuiltins[] = {
    VELMORA_API_BUILTIN(json, json_stringify_pretty),
    VELMORA_API_BUILTIN(json, json_stringify_handle_numbers),
};

}  // namespace

std::span<const BuiltinRow> json_builtins() { return kJsonBuiltins; }

}  // namespace velmora::runner::api::json
