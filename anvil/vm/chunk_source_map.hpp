#pragma once
// A chunk's name and line table, kept on the heap so prototypes can refer to it: compile errors
// and backtraces find their way back to chunk and line through it. Never changes once made.

#include <cstdint>
#include <string_view>
#include <vector>

#include "anvil/gc/cell.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::vm {

// One entry per line break: the position (in characters) just after the break's first character.
// "\r\n" and "\n\r" are one break each; a break at the very end still counts.
std::vector<uint64_t> line_starts(std::string_view utf8_text);

class ChunkSourceMap final : public gc::Cell {
public:
    ChunkSourceMap(BytesRef name, std::vector<uint64_t> line_starts)
        : name_(std::move(name)), line_starts_(std::move(line_starts)) {}

    // A new counted reference to the chunk's name; it may outlive the heap.
    BytesRef name() const { return name_; }
    std::string_view name_view() const { return name_.view(); }
    // The 0-based line of a character position.
    uint64_t line_number(uint64_t position) const;
    const std::vector<uint64_t>& line_starts() const { return line_starts_; }

private:
    BytesRef name_;
    std::vector<uint64_t> line_starts_;
};

}  // namespace anvil::vm
