#include "kiln/kle/text/line_breaks.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <climits>

#include "anvil/util/fatal.hpp"

namespace kiln::kle {

BreakFinder::BreakFinder() {
    UErrorCode status = U_ZERO_ERROR;
    line_ = ubrk_open(UBRK_LINE, "en_US", nullptr, 0, &status);
    grapheme_ = ubrk_open(UBRK_CHARACTER, "en_US", nullptr, 0, &status);
    if (U_FAILURE(status)) anvil::fatal("the Unicode break iterators could not be created");
}

BreakFinder::~BreakFinder() {
    ubrk_close(line_);
    ubrk_close(grapheme_);
}

namespace {

void mark(UBreakIterator* it, UText* text, std::uint8_t bit, std::vector<std::uint8_t>& flags) {
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setUText(it, text, &status);
    if (U_FAILURE(status)) return;
    for (std::int32_t at = ubrk_first(it); at != UBRK_DONE; at = ubrk_next(it)) {
        if (at >= 0 && static_cast<std::size_t>(at) < flags.size()) flags[static_cast<std::size_t>(at)] |= bit;
    }
}

}  // namespace

void BreakFinder::find(std::string_view text, std::vector<std::uint8_t>& flags) {
    flags.assign(text.size() + 1, 0);
    // ICU indexes texts with 32-bit offsets; longer texts break only at graphemes we cannot see
    // (nothing is marked), which lays them out unwrapped.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT32_MAX)) return;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return;
    mark(line_, ut, kLineBreakBefore, flags);
    mark(grapheme_, ut, kGraphemeBefore, flags);
    // The iterators keep a pointer to the text: detach them before it goes.
    UErrorCode reset = U_ZERO_ERROR;
    static constexpr UChar kEmpty[1] = {0};
    ubrk_setText(line_, kEmpty, 0, &reset);
    ubrk_setText(grapheme_, kEmpty, 0, &reset);
    utext_close(ut);
}

}  // namespace kiln::kle
