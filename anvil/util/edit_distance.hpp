#pragma once
// Edit distance between texts, for "did you mean" suggestions and fuzzy name search.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace anvil::util {

// The Levenshtein distance between two UTF-8 texts, counted in characters (code points; an
// ill-formed byte counts as one character): the fewest insertions, deletions and substitutions
// of one character that turn `a` into `b`. Allocates nothing once warm.
uint64_t levenshtein(std::string_view a, std::string_view b);

// How alike two texts are: (m - d) / m in single precision, with d the Levenshtein distance and m
// the larger of the two byte lengths. 1 for equal texts, towards 0 for unrelated ones; NaN when
// both texts are empty (so an empty text never counts as a match).
float similarity(std::string_view a, std::string_view b);

// The candidate most similar to `found`: each candidate in order whose similarity is at least the
// best so far (which starts at `floor`) is kept, so a later candidate wins a tie. Returns its
// position, or none when no candidate reaches `floor`.
template <class Candidates>
std::optional<size_t> closest_match(std::string_view found, const Candidates& candidates,
                                    float floor) {
    std::optional<size_t> best;
    float best_score = floor;
    size_t i = 0;
    for (const auto& candidate : candidates) {
        float score = similarity(found, std::string_view(candidate));
        if (score >= best_score) {
            best_score = score;
            best = i;
        }
        ++i;
    }
    return best;
}

}  // namespace anvil::util
