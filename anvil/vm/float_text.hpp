#pragma once
// The two text forms of a float, both built from the shortest digits that read back to the same
// value: of a double for 64-bit floats, of a float for 32-bit ones (0.1f writes as "0.1", not as
// the digits of its exact double).

#include <string>

namespace anvil::vm {

// Display form: never an exponent ("1e300" prints as "1" and 300 zeros), whole numbers without a
// fraction ("1"), "-0", "inf", "-inf", "NaN".
void format_float_display(std::string& out, double value);
std::string float_display(double value);

// How the JSON form writes a positive decimal exponent: "1e+16" or "1e16".
enum class ExponentSign : bool { Always, OnlyNegative };

// JSON form: a whole number keeps ".0" ("1.0", "-0.0"); positional for decimal exponents -5 to 15,
// else "d.ddde+E" / "d.ddde-E" ("1e+16", "1.5e-7"), or "d.dddeE" with `ExponentSign::OnlyNegative`.
void format_float_json(std::string& out, double value, ExponentSign sign = ExponentSign::Always);
std::string float_json(double value);

// The same two forms of a 32-bit float, from its own shortest digits.
void format_f32_display(std::string& out, float value);
std::string f32_display(float value);
void format_f32_json(std::string& out, float value);
std::string f32_json(float value);

}  // namespace anvil::vm
