/*
 * Pretty-prints JSON with a two-blank indent per level. Arrays and objects put each element on its
 * own line at depth + 1 and the closing bracket at depth. Empty containers stay "[]" and "{}", and
 * scalars go through the compact writer. For example, {"a":[1]} becomes "{\n  \"a\": [\n    1\n
 * ]\n}".
 */
#include "velmora/app/json_pretty.hpp"

namespace velmora::app {

using anvil::stdlib::JsonValue;

namespace {
void indent(std::string& out, int depth) {
    // The line end comes first, so no line ends in a trailing blank and nothing follows the last
    // bracket.
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
}
}  // namespace

void write_json_pretty(std::string& out, const JsonValue& value, int depth) {
    switch (value.kind()) {
        case JsonValue::Kind::Array: {
            const auto& items = value.as_array();
            if (items.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            for (size_t i = 0; i < items.size(); ++i) {
                // Commas go at the end of a line, before the next line end and indent.
                if (i) out += ',';
                indent(out, depth + 1);
                write_json_pretty(out, items[i], depth + 1);
            }
            indent(out, depth);
            out += ']';
            return;
        }
        case JsonValue::Kind::Object: {
            const auto& members = value.as_object();
            if (members.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            for (size_t i = 0; i < members.size(); ++i) {
                if (i) out += ',';
                indent(out, depth + 1);
                // Keys go through the JSON string writer so that they are escaped.
                anvil::stdlib::write_json_string(out, members[i].key);
                out += ": ";
                write_json_pretty(out, members[i].value, depth + 1);
            }
            indent(out, depth);
            out += '}';
            return;
        }
        default:
            anvil::stdlib::write_json(out, value);
    }
}

std::string to_json_pretty(const JsonValue& value) {
    std::string out;
    write_json_pretty(out, value);
    return out;
}

}  // namespace velmora::app
