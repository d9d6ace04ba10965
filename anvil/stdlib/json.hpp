#pragma once
// JSON and script values: `json_to_value` / `value_to_json` for the host, and the builtins
// `json_parse` and `json_stringify`.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "anvil/stdlib/json_document.hpp"
#include "anvil/stdlib/library.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/float_text.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {
class Context;
class Thread;
}  // namespace anvil::vm

namespace anvil::stdlib {

// Arrays and objects nested deeper than this are refused by `value_to_json`.
inline constexpr uint32_t kMaxJsonWriteDepth = 512;

struct JsonConversionError {
    static constexpr std::string_view kind_name = "JsonConversionError";
    // TooLong: the text would pass the string length limit.
    enum class Kind : uint8_t { Recursive, InvalidConversion, InvalidNumericalRepresentation, TooDeep, TooLong };
    Kind kind;
    std::string_view kind_of_value;  // Recursive, InvalidConversion: a kind name
    double number = 0.0;             // InvalidNumericalRepresentation
    void display(std::string& out) const;
    void debug(std::string& out) const;
};

// Null to undefined, numbers to integers (unsigned ones of 2^63 and more to floats) or floats,
// strings interned, arrays and objects new (object fields in key byte order). Never fails.
vm::Value json_to_value(vm::Context& cx, const JsonValue& document);

// Undefined to null, numbers and strings as they are, arrays and objects (own fields only)
// recursively, user data by its string, integer or float coercion. Refuses functions, user data
// without a coercion, non-finite floats, and an array or object that contains itself.
Result<JsonValue, JsonConversionError> value_to_json(vm::Context& cx, const vm::Value& value);

// The compact JSON text of a value (what `json_stringify` returns).
Result<std::string, JsonConversionError> value_to_json_text(vm::Context& cx, const vm::Value& value);

// How `value_to_json_text` lays out its text and treats numbers JSON cannot hold.
struct JsonTextOptions {
    enum class Layout : uint8_t {
        Compact,  // no blank and no line break between tokens
        Pretty,   // one entry per line, two blanks of indentation per level, "key": value
    };
    Layout layout = Layout::Compact;
    vm::ExponentSign exponent_sign = vm::ExponentSign::Always;
    // Null: a NaN or infinite number fails the conversion with `InvalidNumericalRepresentation`.
    // Otherwise it is called once for each such number met, which is then written as 0.0.
    void (*on_non_finite)(double) = nullptr;
};

// The JSON text of a value written as `options` say, converted by the rules of `value_to_json`;
// the text starts with room for 128 bytes.
Result<std::string, JsonConversionError> value_to_json_text(vm::Context& cx, const vm::Value& value,
                                                            const JsonTextOptions& options);

// The host's call of a script callable for a structured result: runs it as
// `vm::call_on_idle_thread` does and converts its first result (undefined when it returned
// nothing) with `value_to_json`. A failed call is the outer error, a result without a JSON form the
// inner one.
Result<Result<JsonValue, JsonConversionError>, vm::ExternError> call_on_idle_thread_json(
    vm::Context& cx, vm::Thread& thread, const vm::Value& callable, std::optional<vm::Value> this_value,
    std::span<const vm::Value> args);

// `json_parse`, `json_stringify`.
std::span<const BuiltinEntry> json_builtins();

}  // namespace anvil::stdlib
