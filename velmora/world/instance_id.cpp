/*
 * Formats an instance id as debug text with std::to_chars, writing into a fixed character buffer.
 * instance_debug_name writes into the caller's buffer, after a prefix, and returns a view of it.
 * instance_id_debug writes into a local buffer and copies the text into a string.
 */
#include "velmora/world/instance_id.hpp"

#include <charconv>
#include <cstring>

namespace velmora::world {

namespace {

// No end is passed, so the caller must leave room for `text`.
char* append(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// "InstanceId(Id { index: 5, generation: 3 })" at `out`; at most 62 characters.
char* write_id(char* out, char* end, InstanceId id) {
    out = append(out, "InstanceId(Id { index: ");
    out = std::to_chars(out, end, id.index).ptr;
    out = append(out, ", generation: ");
    out = std::to_chars(out, end, id.generation).ptr;
    return append(out, " })");
}

}  // namespace

std::string instance_id_debug(InstanceId id) {
    char buffer[kInstanceNameCapacity];
    return std::string(buffer, write_id(buffer, buffer + sizeof buffer, id));
}

std::string_view instance_debug_name(InstanceId id, char (&buffer)[kInstanceNameCapacity]) {
    // The 9-character prefix and the id text together stay within the kInstanceNameCapacity
    // characters of the buffer.
    char* out = append(buffer, "instance ");
    out = write_id(out, buffer + sizeof buffer, id);
    return std::string_view(buffer, size_t(out - buffer));
}

}  // namespace velmora::world
