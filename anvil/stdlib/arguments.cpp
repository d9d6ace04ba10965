/*
 * Checks and converts script values handed to native library functions. Each arg_* helper tests
 * one kind and returns either the typed payload or a TypeError naming the kind expected and the
 * kind found. Alongside these sit equality across integer and float values, string keys, strict
 * decimal parsing, coercion to int64, and bounds-checked slicing ranges for arrays. The helpers
 * share no state; those taking a Context only pass it on to the VM's coercions or to user data.
 */
#include "anvil/stdlib/arguments.hpp"

#include <cmath>
#include <string>

#include "anvil/vm/access.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/operators.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::stdlib {

vm::TypeError type_error(std::string_view expected, const Value& found) {
    // Both names are copied into the error, so it does not depend on the value staying alive.
    return vm::TypeError{std::string(expected), std::string(found.kind_name())};
}

Result<vm::Object*, vm::TypeError> arg_object(const Value& v) {
    if (!v.is_object()) return unexpected(type_error("Object", v));
    return v.as_object();
}

Result<vm::Array*, vm::TypeError> arg_array(const Value& v) {
    if (!v.is_array()) return unexpected(type_error("Array", v));
    return v.as_array();
}

Result<vm::Array*, vm::TypeError> arg_optional_array(const Value& v) {
    // An omitted argument (undefined) yields a null array instead of an error; any other non-array
    // still fails.
    if (v.is_undefined()) return static_cast<vm::Array*>(nullptr);
    return arg_array(v);
}

Result<vm::String*, vm::TypeError> arg_string(const Value& v) {
    if (!v.is_string()) return unexpected(type_error("string", v));
    return v.as_string();
}

Result<Value, vm::TypeError> arg_function(const Value& v) {
    if (!v.is_closure() && !v.is_callback()) return unexpected(type_error("callback or closure", v));
    return v;
}

Result<vm::UserData*, vm::TypeError> arg_user_data(const Value& v) {
    if (!v.is_user_data()) return unexpected(type_error("UserData", v));
    return v.as_user_data();
}

Result<std::optional<int64_t>, vm::TypeError> arg_optional_isize(const Value& v) {
    // Undefined maps to an empty optional; anything else must convert, and its error is passed on
    // by ANVIL_TRY.
    if (v.is_undefined()) return std::optional<int64_t>();
    return std::optional<int64_t>(ANVIL_TRY(vm::from_value_isize(v)));
}

Result<std::array<double, 4>, vm::TypeError> f64_args(std::span<const Value> args) {
    std::array<double, 4> out{};
    // Always yields four numbers: absent arguments are read as a default Value, so from_value_f64
    // decides whether they are accepted; arguments past the fourth are ignored.
    for (size_t i = 0; i < 4; ++i) out[i] = ANVIL_TRY(vm::from_value_f64(i < args.size() ? args[i] : Value()));
    return out;
}

Result<std::optional<uint64_t>, vm::TypeError> arg_optional_usize(const Value& v) {
    if (v.is_undefined()) return std::optional<uint64_t>();
    return std::optional<uint64_t>(ANVIL_TRY(vm::from_value_usize(v)));
}

namespace {

// An integer against a float: exact below 2^53; from there on the float is truncated and saturated
// to the integer range and compared as an integer (so no infinity or NaN is ever equal).
bool integer_equals_float(int64_t i, double f) {
    constexpr int64_t exact = int64_t(1) << 53;
    // Inside ±2^53 every int64 converts to double exactly. Beyond it, conversion would round: i =
    // 2^53+1 and f = 2^53 would compare equal, whereas the integer path below keeps them apart.
    if (i > -exact && i < exact) return static_cast<double>(i) == f;
    // Saturation would otherwise make +infinity equal INT64_MAX.
    if (!std::isfinite(f)) return false;
    return vm::float_to_integer(f) == i;
}

}  // namespace

bool values_equal(const Value& a, const Value& b) {
    if (vm::is_numeric(a) && vm::is_numeric(b)) {
        const bool af = a.is_float(), bf = b.is_float();
        // Two non-float numerics compare as integers, whatever their exact tags.
        if (!af && !bf) return vm::numeric_to_integer(a) == vm::numeric_to_integer(b);
        if (af && bf) return a.as_float() == b.as_float();
        return af ? integer_equals_float(vm::numeric_to_integer(b), a.as_float())
                  : integer_equals_float(vm::numeric_to_integer(a), b.as_float());
    }
    // Non-numeric values of different tags never match; undefined equals undefined, and other
    // kinds defer to identical.
    if (a.tag() != b.tag()) return false;
    return a.is_undefined() || a.identical(b);
}

std::optional<vm::String*> key_to_string(vm::Context& cx, const Value& v) { return vm::index_to_key(cx, v); }

Result<vm::String*, vm::RuntimeError> require_key(vm::Context& cx, const Value& v) {
    // Fails only when index_to_key produces no string for the value.
    if (std::optional<vm::String*> key = key_to_string(cx, v)) return *key;
    return unexpected(vm::RuntimeError(vm::MessageError{"key not coercible to string"}));
}

namespace {

Result<int64_t, IntegerParseError> parse_decimal_integer(std::string_view text) {
    using Reason = IntegerParseError::Reason;
    // No whitespace, base prefix or separators are accepted, and a lone sign counts as an invalid
    // digit.
    if (text.empty()) return unexpected(IntegerParseError{Reason::Empty});
    size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
        if (text.size() == 1) return unexpected(IntegerParseError{Reason::InvalidDigit});
    }
    // Accumulate the magnitude negatively, so INT64_MIN is reachable.
    // Digits are read left to right and the first overflow ends the parse, before any later
    // character is looked at.
    int64_t acc = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return unexpected(IntegerParseError{Reason::InvalidDigit});
        int64_t digit = c - '0';
        // Example: "9223372036854775808" reaches acc == INT64_MIN without overflowing, which is
        // rejected as PosOverflow when unsigned; "-9223372036854775808" returns INT64_MIN.
        if (__builtin_mul_overflow(acc, 10, &acc) || __builtin_sub_overflow(acc, digit, &acc) ||
            (!negative && acc == INT64_MIN)) {
            return unexpected(IntegerParseError{negative ? Reason::NegOverflow : Reason::PosOverflow});
        }
    }
    if (negative) return acc;
    // Cannot overflow: a positive INT64_MIN was rejected in the loop.
    return -acc;
}

}  // namespace

Result<int64_t, vm::RuntimeError> value_to_int64(vm::Context& cx, const Value& v) {
    switch (v.tag()) {
        case vm::Tag::Boolean:
        case vm::Tag::Integer:
        case vm::Tag::Float: return vm::numeric_to_integer(v);
        case vm::Tag::String: {
            auto r = parse_decimal_integer(v.as_string()->view());
            if (!r) return unexpected(vm::RuntimeError(r.error()));
            return *r;
        }
        case vm::Tag::UserData:
            // User data may supply its own integer; if it does not, control falls through to the
            // type error.
            if (std::optional<int64_t> i = v.as_user_data()->coerce_integer(cx)) return *i;
            [[fallthrough]];
        default: return unexpected(vm::RuntimeError(type_error("number or string", v)));
    }
}

Result<std::vector<vm::String*>, vm::TypeError> strings_from_array(const Value& v) {
    if (!v.is_array()) return unexpected(type_error("array", v));
    // The borrow is held across the loop; the returned string pointers are raw and unrooted.
    vm::Array::Ref values = v.as_array()->borrow();
    std::vector<vm::String*> out;
    out.reserve(values.size());
    for (const Value& e : values.values()) {
        // The first non-string element fails the whole conversion.
        if (!e.is_string()) return unexpected(type_error("string", e));
        out.push_back(e.as_string());
    }
    return out;
}

Result<ArrayRange, vm::RuntimeError> array_range(uint64_t len_u, std::optional<int64_t> offset_arg,
                                                 std::optional<int64_t> count_arg) {
    // Lengths above INT64_MAX are clamped so that all further arithmetic stays signed.
    const int64_t len = len_u > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(len_u);
    const int64_t offset = offset_arg.value_or(0);
    int64_t start = offset;
    if (offset < 0) {
        start = len + offset;  // len >= 0 and offset < 0: cannot overflow
        if (start < 0) return unexpected(vm::RuntimeError(ArrayIndexError{offset, len_u}));
    }
    // Example: len 5, offset -2 gives start 3; with no count, count is 2 and the range is [3, 5).
    const int64_t count = count_arg ? *count_arg : len - start;
    auto range_error = [&] { return unexpected(vm::RuntimeError(ArrayRangeError{offset, count, len_u})); };
    if (count >= 0) {
        int64_t end;
        if (__builtin_add_overflow(start, count, &end) || end > len) return range_error();
        return ArrayRange{uint64_t(start), uint64_t(end), false};
    }
    // A negative count walks backwards from start: start 3 and count -2 give first 2, so the range
    // [2, 4) is reversed.
    const int64_t first = start + count + 1;  // start >= 0 > count: no overflow
    if (first < 0) return range_error();
    // Walking backwards, start itself must be an element; going forwards, offset 5 with len 5 is
    // allowed and gives an empty range.
    if (start >= len) return range_error();
    return ArrayRange{uint64_t(first), uint64_t(start) + 1, true};
}

Result<void, vm::RuntimeError> invoke_function(vm::Context& cx, vm::Thread& thread, const Value& function,
                                               size_t bottom) {
    // The call's own error is converted with to_extern_error before being wrapped as a
    // RuntimeError.
    if (auto r = thread.call(cx, function, bottom); !r) return unexpected(vm::RuntimeError(vm::to_extern_error(r.error())));
    return {};
}

}  // namespace anvil::stdlib
