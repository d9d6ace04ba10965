#pragma once
// EventKey: an event path as the event index compares it. Two keys are equal when their
// case-folded forms are: for ASCII texts, the bytes with A-Z turned into a-z; otherwise the text's
// code points under Unicode full case folding (so "ẞ" equals "ss"). The hash is taken over the
// folded form's UTF-8 bytes followed by one byte 0xFF, so equal keys hash equally.
//
// `EventIndex` maps keys to event GUIDs in a flat open-addressing table of (hash, entry) slots.
// Stored keys own their text and keep their folded form and hash; an entry is one cache line that
// holds the GUID, a word its owner may attach (a resolved handle) and, for forms of up to 32 bytes,
// the form itself (longer forms sit back to back in one buffer). A lookup folds the caller's text
// once, into a stack buffer when it is short, and borrows it otherwise, then touches one slot and
// one entry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiln/fmod_audio/fmod_api.hpp"

namespace kiln::fmod_audio {

// The folded form of a text; short texts are folded into the inline buffer. The form is kept
// followed by one byte 0xFF, which the hash covers.
class FoldedText {
public:
    explicit FoldedText(std::string_view text);
    FoldedText(const FoldedText&) = delete;
    FoldedText& operator=(const FoldedText&) = delete;

    std::string_view view() const {
        const std::string_view all = terminated();
        return all.substr(0, all.size() - 1);
    }
    // The folded bytes and the closing 0xFF.
    std::string_view terminated() const { return heap_.empty() ? std::string_view(inline_, size_) : heap_; }
    std::uint64_t hash(std::uint64_t seed) const;

    void append(const char* bytes, std::size_t n);

private:
    static constexpr std::size_t kInline = 192;
    char inline_[kInline];
    std::size_t size_ = 0;
    std::string heap_;  // used once the form outgrows the inline buffer
};

// Whether every byte is below 0x80.
bool is_ascii(std::string_view text);

// Appends the full case folding of `text` to `out` as UTF-8 (ill-formed bytes are kept as they are).
void append_case_folded(std::string_view text, std::string& out);

class EventKey {
public:
    // A key that borrows `text`, for lookups.
    static EventKey borrowed(std::string_view text) { return EventKey(text, fmod_audio::is_ascii(text)); }

    std::string_view text() const { return text_; }
    bool is_ascii() const { return ascii_; }
    // The folded form, as a new string.
    std::string folded() const;
    std::uint64_t hash(std::uint64_t seed) const;

    friend bool operator==(const EventKey& a, const EventKey& b);

private:
    EventKey(std::string_view text, bool ascii) : text_(text), ascii_(ascii) {}
    std::string_view text_;
    bool ascii_;
};

class EventIndex {
public:
    // Each index draws its own random hash seed.
    EventIndex();
    explicit EventIndex(std::uint64_t seed) : seed_(seed) {}

    // A found key: its GUID, the word attached to it (0 when none) and its position for `attach`.
    struct Found {
        api::Guid guid{};
        std::uint64_t attached = 0;
        std::uint32_t position = 0;
    };

    // Inserts the key with `guid`; an equal key already present keeps its text, takes `guid` and
    // loses its attached word.
    void insert(std::string_view path, const api::Guid& guid);
    std::optional<Found> lookup(std::string_view path) const;
    std::optional<api::Guid> find(std::string_view path) const;
    bool contains(std::string_view path) const { return find(path).has_value(); }
    std::size_t size() const { return entries_.size(); }
    // The stored text of the key equal to `path` (valid until the next insert).
    std::optional<std::string_view> stored_text(std::string_view path) const;

    // Attaches `word` to the key at `position` (from `lookup`); 0 detaches. The index only keeps it.
    void attach(std::uint32_t position, std::uint64_t word) { entries_[position].attached = word; }
    // Detaches every key's word.
    void detach_all();

private:
    static constexpr std::size_t kInlineForm = 32;

    // A stored key in one cache line: its GUID, the attached word and its folded form (without the
    // closing byte), inline when it fits and else at `folded_offset` in `folded_`; its text as
    // first inserted sits at the same position in `texts_`.
    struct alignas(64) Entry {
        api::Guid guid{};
        std::uint64_t attached = 0;
        std::uint32_t folded_size = 0;
        std::uint32_t folded_offset = 0;
        char form[kInlineForm] = {};
    };
    static_assert(sizeof(Entry) == 64);

    std::string_view form_of(const Entry& entry) const {
        return entry.folded_size <= kInlineForm ? std::string_view(entry.form, entry.folded_size)
                                                : std::string_view(folded_).substr(entry.folded_offset, entry.folded_size);
    }
    // One slot of the open-addressing table: the low 32 bits of the key's hash (which also place
    // it) and its entry + 1 (0 when empty).
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = 0;
    };

    const Entry* find_entry(std::string_view folded, std::uint64_t hash) const;
    void place(std::uint32_t hash, std::uint32_t entry);

    std::uint64_t seed_;
    std::vector<Entry> entries_;
    std::vector<std::string> texts_;
    std::vector<Slot> slots_;  // a power of two in size, at most three quarters full, or empty
    std::string folded_;       // the folded forms too long to sit in their entries, back to back
};

}  // namespace kiln::fmod_audio
