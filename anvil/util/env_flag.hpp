#pragma once
// On/off switches read from the environment (KILN_OPENGL_DEBUG, KILN_FMOD_LIVEUPDATE, ...): a
// switch is on when its value is valid UTF-8 that, with white space trimmed from both ends, is
// "1" or "true" in any letter case. Anything else ("yes", "2", "", an unset variable) is off.

#include <string_view>

namespace anvil::util {

bool env_flag_value_is_on(std::string_view value);

// Reads the variable `name` from the process environment.
bool env_flag(const char* name);

}  // namespace anvil::util
