#pragma once
// JSON text with two-blank indentation, members in their stored order (what `error_log.json`,
// crash-report files and the "context: " line use).

#include <string>

#include "anvil/stdlib/json_document.hpp"

namespace velmora::app {

void write_json_pretty(std::string& out, const anvil::stdlib::JsonValue& value, int depth = 0);
std::string to_json_pretty(const anvil::stdlib::JsonValue& value);

}  // namespace velmora::app
