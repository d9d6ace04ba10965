/*
 * Records where each line starts, counted in characters, and maps a character position back to its
 * 0-based line by binary search over those starts.
 */
#include "anvil/vm/chunk_source_map.hpp"

#include <algorithm>

namespace anvil::vm {

std::vector<uint64_t> line_starts(std::string_view text) {
    std::vector<uint64_t> starts;
    uint64_t position = 0;  // in characters: every byte that does not continue a UTF-8 sequence
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Continuation bytes (10xxxxxx) add no character, so position counts code points, not
        // bytes.
        if ((c & 0xC0) == 0x80) continue;
        ++position;
        if (c == '\n' || c == '\r') {
            starts.push_back(position);
            char other = c == '\n' ? '\r' : '\n';
            // The second character of a "\r\n" or "\n\r" pair is skipped but still counted, so it
            // belongs to the broken line.
            if (i + 1 < text.size() && text[i + 1] == other) {
                ++i;
                ++position;
            }
        }
    }
    return starts;
}

uint64_t ChunkSourceMap::line_number(uint64_t position) const {
    return uint64_t(std::upper_bound(line_starts_.begin(), line_starts_.end(), position) - line_starts_.begin());
}

}  // namespace anvil::vm
