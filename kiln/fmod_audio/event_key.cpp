/*
 * Event paths are compared and hashed by their case-folded form. ASCII bytes are lower-cased here,
 * and runs of other bytes go to ICU's full case folding in bounded pieces. FoldedText collects
 * that form, with a closing 0xFF, in an inline buffer or a string, and hashes it with a seed.
 * EventIndex folds the caller's text once per call, probes its slot table linearly from the hash's
 * low bits and confirms a match byte by byte. The matching entry's index also locates its original
 * text in `texts_`.
 */
#include "kiln/fmod_audio/event_key.hpp"

#include <cstring>
#include <random>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include "anvil/util/fatal.hpp"
#include "anvil/util/hash.hpp"

namespace kiln::fmod_audio {

namespace {

// Appended after every folded form and covered by the hash; `view()` drops it again, so
// comparisons of forms never include it.
constexpr char kTerminator = '\xff';

// Every byte outside A-Z, including bytes of 0x80 and up, is returned unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Full case folding is decided code point by code point, so a text can be folded in pieces cut
// at character starts; ICU folds each piece from UTF-8 to UTF-8 (ill-formed bytes pass through).
constexpr std::size_t kPieceBytes = 1024;
// One code point of up to 4 bytes folds to at most 3 code points of up to 3 bytes each.
constexpr std::size_t kFoldedPieceBytes = 3 * kPieceBytes + 16;

// Opened once, on first use, with the default folding options, and shared by every later fold;
// failing to open it ends in `anvil::fatal`.
const UCaseMap* case_map() {
    static const UCaseMap* map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* m = ucasemap_open(nullptr, U_FOLD_CASE_DEFAULT, &status);
        if (U_FAILURE(status)) anvil::fatal("case folding of event paths is unavailable");
        return m;
    }();
    return map;
}

template <class Sink>
void fold_non_ascii(std::string_view text, Sink&& sink) {
    char folded[kFoldedPieceBytes];
    while (!text.empty()) {
        std::size_t piece = text.size();
        if (piece > kPieceBytes) {
            piece = kPieceBytes;
            // Back up to a byte that does not continue a sequence (at most three steps for UTF-8).
            for (int i = 0; i < 3 && (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80; ++i) --piece;
        }
        UErrorCode status = U_ZERO_ERROR;
        // A folding that would not fit in `folded` sets a failure status in ICU, which ends in
        // `anvil::fatal`.
        const std::int32_t length =
            ucasemap_utf8FoldCase(case_map(), folded, static_cast<std::int32_t>(sizeof folded), text.data(),
                                  static_cast<std::int32_t>(piece), &status);
        if (U_FAILURE(status)) anvil::fatal("case folding of an event path failed");
        sink(folded, static_cast<std::size_t>(length));
        text.remove_prefix(piece);
    }
}

// ASCII runs are lower-cased here; the runs between them go to ICU. Cutting at ASCII bytes never
// splits a character, well-formed or not.
template <class Sink>
void fold_into(std::string_view text, Sink&& sink) {
    char buffer[256];
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = 0;
        // An ASCII run longer than the buffer is emitted in 256-byte chunks over several turns of
        // the outer loop, since the non-ASCII scan below then finds nothing.
        while (i < text.size() && n < sizeof buffer && static_cast<unsigned char>(text[i]) < 0x80)
            buffer[n++] = ascii_lower(text[i++]);
        if (n) sink(buffer, n);
        const std::size_t start = i;
        while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) ++i;
        if (i > start) fold_non_ascii(text.substr(start, i - start), sink);
    }
}

std::uint64_t random_seed() {
    std::random_device device;
    // Two draws, the first shifted into the high half, fill all 64 bits of the seed.
    return (std::uint64_t{device()} << 32) ^ device();
}

}  // namespace

bool is_ascii(std::string_view text) {
    std::size_t i = 0;
    // A word has a byte of 0x80 or more exactly when it shares a bit with the mask. A 13-byte text
    // is checked as one word, then five single bytes.
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

void append_case_folded(std::string_view text, std::string& out) {
    fold_into(text, [&](const char* bytes, std::size_t n) { out.append(bytes, n); });
}

FoldedText::FoldedText(std::string_view text) {
    if (text.size() < kInline) {
        // The common case in one pass: lower-case into the inline buffer while watching for
        // bytes beyond ASCII, which send the text down the general path.
        unsigned char seen = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            seen |= c;
            // Subtracting 'A' as an unsigned char wraps every byte below 'A' to a large value, so
            // only A-Z add 32: '@' gives 255 and 'a' gives 32, neither below 26.
            inline_[i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
        }
        // `seen` has its top bit set when any byte does. Otherwise `size_` is still 0, so the
        // general path overwrites the lower-cased bytes from the start.
        if (seen < 0x80) {
            inline_[text.size()] = kTerminator;
            size_ = text.size() + 1;
            return;
        }
    }
    fold_into(text, [&](const char* bytes, std::size_t n) { append(bytes, n); });
    append(&kTerminator, 1);
}

void FoldedText::append(const char* bytes, std::size_t n) {
    // Once a form outgrows the inline buffer, its bytes so far move into `heap_`, and every later
    // append goes there.
    if (heap_.empty() && size_ + n <= kInline) {
        std::memcpy(inline_ + size_, bytes, n);
        size_ += n;
        return;
    }
    if (heap_.empty()) heap_.assign(inline_, size_);
    heap_.append(bytes, n);
}

std::uint64_t FoldedText::hash(std::uint64_t seed) const { return anvil::util::hash_bytes(terminated(), seed); }

std::string EventKey::folded() const {
    std::string out;
    append_case_folded(text_, out);
    return out;
}

std::uint64_t EventKey::hash(std::uint64_t seed) const { return FoldedText(text_).hash(seed); }

bool operator==(const EventKey& a, const EventKey& b) {
    // For two ASCII keys, the lengths and the lower-cased bytes are compared directly, without
    // building folded forms.
    if (a.ascii_ && b.ascii_) {
        if (a.text_.size() != b.text_.size()) return false;
        for (std::size_t i = 0; i < a.text_.size(); ++i)
            if (ascii_lower(a.text_[i]) != ascii_lower(b.text_[i])) return false;
        return true;
    }
    return FoldedText(a.text_).view() == FoldedText(b.text_).view();
}

EventIndex::EventIndex() : seed_(random_seed()) {}

const EventIndex::Entry* EventIndex::find_entry(std::string_view folded, std::uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    // `slots_` has a power-of-two size, so masking wraps the probe. The loop ends because growth
    // keeps at least a quarter of the slots empty.
    const std::size_t mask = slots_.size() - 1;
    const auto tag = static_cast<std::uint32_t>(hash);
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.entry == 0) return nullptr;
        // The stored 32-bit tag lets most non-matching slots be skipped without reading their
        // entry.
        if (slot.hash != tag) continue;
        const Entry& entry = entries_[slot.entry - 1];
        if (entry.folded_size == folded.size() && std::memcmp(form_of(entry).data(), folded.data(), folded.size()) == 0)
            return &entry;
    }
}

void EventIndex::place(std::uint32_t hash, std::uint32_t entry) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].entry != 0) i = (i + 1) & mask;
    // The entry index is stored plus one, so a zero entry marks an empty slot.
    slots_[i] = Slot{hash, entry + 1};
}

void EventIndex::insert(std::string_view path, const api::Guid& guid) {
    const FoldedText folded(path);
    const std::uint64_t hash = folded.hash(seed_);
    if (const Entry* found = find_entry(folded.view(), hash)) {
        // The const pointer from `find_entry` is turned back into a mutable entry through its
        // index.
        Entry& entry = entries_[static_cast<std::size_t>(found - entries_.data())];
        entry.guid = guid;
        entry.attached = 0;
        return;
    }
    const std::string_view form = folded.view();
    Entry entry;
    entry.guid = guid;
    entry.folded_size = static_cast<std::uint32_t>(form.size());
    if (form.size() <= kInlineForm) {
        std::memcpy(entry.form, form.data(), form.size());
    } else {
        entry.folded_offset = static_cast<std::uint32_t>(folded_.size());
        folded_.append(form);
    }
    entries_.push_back(entry);
    texts_.emplace_back(path);
    // The first insert takes the table from empty to 16 slots. With 16 slots the 13th entry (52 >
    // 48) doubles it to 32. The new key is placed after any growth, so it is placed only once.
    if (4 * entries_.size() > 3 * slots_.size()) {
        // Grows to keep the table at most three quarters full; the stored hashes place every
        // entry again.
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
        for (const Slot& slot : old)
            if (slot.entry != 0) place(slot.hash, slot.entry - 1);
    }
    place(static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(entries_.size() - 1));
}

std::optional<EventIndex::Found> EventIndex::lookup(std::string_view path) const {
    const FoldedText folded(path);
    const Entry* entry = find_entry(folded.view(), folded.hash(seed_));
    if (!entry) return std::nullopt;
    // `position` is the entry's index, the value `attach` expects.
    return Found{entry->guid, entry->attached, static_cast<std::uint32_t>(entry - entries_.data())};
}

std::optional<api::Guid> EventIndex::find(std::string_view path) const {
    const FoldedText folded(path);
    const Entry* entry = find_entry(folded.view(), folded.hash(seed_));
    if (!entry) return std::nullopt;
    return entry->guid;
}

void EventIndex::detach_all() {
    for (Entry& entry : entries_) entry.attached = 0;
}

std::optional<std::string_view> EventIndex::stored_text(std::string_view path) const {
    const FoldedText folded(path);
    const Entry* entry = find_entry(folded.view(), folded.hash(seed_));
    if (!entry) return std::nullopt;
    return std::string_view(texts_[static_cast<std::size_t>(entry - entries_.data())]);
}

}  // namespace kiln::fmod_audio
