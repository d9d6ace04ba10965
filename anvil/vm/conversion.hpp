#pragma once
// Native numbers and texts out of script values, for the builtins of the standard library and the
// host. Booleans read as 0 / 1, floats truncate toward zero with saturation (NaN gives 0), and a
// number outside the target's range fails with found "integer out of range". Every other kind
// fails with the target's name as expected and the kind name as found. No number is ever formatted
// into text and no string is ever parsed into a number here.

#include <cstddef>
#include <cstdint>
#include <string>

#include "anvil/util/result.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

Result<int8_t, TypeError> from_value_i8(const Value& v);
Result<uint8_t, TypeError> from_value_u8(const Value& v);
Result<int16_t, TypeError> from_value_i16(const Value& v);
Result<uint16_t, TypeError> from_value_u16(const Value& v);
Result<int32_t, TypeError> from_value_i32(const Value& v);
Result<uint32_t, TypeError> from_value_u32(const Value& v);
Result<int64_t, TypeError> from_value_i64(const Value& v);
// The signed 64-bit intermediate must be at least 0, so at most 2^63 - 1.
Result<uint64_t, TypeError> from_value_u64(const Value& v);
Result<int64_t, TypeError> from_value_isize(const Value& v);
Result<uint64_t, TypeError> from_value_usize(const Value& v);
Result<float, TypeError> from_value_f32(const Value& v);
// The nearest single-precision float (a plain cast of an out-of-range double is undefined
// behaviour): beyond the range infinite, NaN stays NaN.
float double_to_float(double d);
Result<double, TypeError> from_value_f64(const Value& v);
// A copy of a string's text; every other kind (numbers included) fails with expected "string".
Result<std::string, TypeError> from_value_string(const Value& v);

}  // namespace anvil::vm
