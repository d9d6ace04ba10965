/*
 * Builds the source text table. For each rename pair, build finds the run of value entries whose
 * key starts with the file name, splits the pattern on '/', and walks each of those documents with
 * rename_in_file, which moves every string it reaches into the table and leaves the string's key
 * in its place. Every rename pattern is applied before the dialogue lines and prompts are moved
 * in, so a dialogue key equal to a tunable key overwrites the tunable text. One work stack is
 * shared by every walk.
 */
#include "velmora/schlep/schlep.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "anvil/util/debug_text.hpp"

namespace velmora::schlep {

namespace {

using anvil::stdlib::JsonValue;
using localizer::TextTable;

// Splits at every '/' and keeps empty steps: "a//b" gives "a", "", "b", and an empty pattern gives
// one empty step.
std::vector<std::string_view> split_steps(std::string_view pattern) {
    std::vector<std::string_view> steps;
    size_t start = 0;
    for (;;) {
        const size_t slash = pattern.find('/', start);
        steps.push_back(pattern.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return steps;
        start = slash + 1;
    }
}

void append_step(std::string& key, std::string_view step) {
    key += '/';
    key += step;
}

// A 64-bit index has at most 20 decimal digits, which fit the 24-byte buffer. Index 3 appends
// "/3".
void append_index(std::string& key, size_t index) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    key += '/';
    key.append(digits, end);
}

// Binary search, correct only because an object's members are sorted by key bytes. Returns null
// when no member has that exact name.
JsonValue* find_member(JsonValue& object, std::string_view name) {
    auto& members = object.as_object();  // in byte order of their keys
    auto it = std::lower_bound(members.begin(), members.end(), name,
                               [](const anvil::stdlib::JsonMember& m, std::string_view n) { return m.key < n; });
    return it != members.end() && it->key == name ? &it->value : nullptr;
}

// A walk waiting on the stack. It carries its own copy of the key so far, so that a "*" can fan
// out into siblings without recursion.
struct WorkItem {
    std::string key;
    JsonValue* value;
    size_t step;  // the first step not applied yet
};

// Walks one file's tree; returns whether a string was put into the table.
bool rename_in_file(const std::string& file_key, JsonValue& root, std::span<const std::string_view> steps,
                    TextTable& out, std::vector<WorkItem>& stack) {
    bool inserted = false;
    // The stack is passed in so that its storage is reused from file to file. This clear is what
    // makes it start empty.
    stack.clear();
    stack.push_back(WorkItem{file_key, &root, 0});
    while (!stack.empty()) {
        WorkItem item = std::move(stack.back());
        stack.pop_back();
        bool ended = false;
        while (item.step < steps.size()) {
            const std::string_view step = steps[item.step];
            // "*" pushes one item per array element (key gains the index) or per object member
            // (key gains the member name), each starting at the next step. On a string or number
            // it pushes nothing, and in every case this item ends here.
            if (step == "*") {
                if (item.value->kind() == JsonValue::Kind::Array) {
                    auto& elements = item.value->as_array();
                    for (size_t i = 0; i < elements.size(); ++i) {
                        WorkItem next{item.key, &elements[i], item.step + 1};
                        append_index(next.key, i);
                        stack.push_back(std::move(next));
                    }
                } else if (item.value->kind() == JsonValue::Kind::Object) {
                    for (auto& member : item.value->as_object()) {
                        WorkItem next{item.key, &member.value, item.step + 1};
                        append_step(next.key, member.key);
                        stack.push_back(std::move(next));
                    }
                }
                ended = true;
                break;
            }
            // A named step is looked up only on an object. A missing member, or any other kind of
            // node, ends the walk where it stands. For example, "title/more" on {"title": "Title"}
            // stops at the string "Title", which is still taken below under the key ".../title".
            JsonValue* member = item.value->kind() == JsonValue::Kind::Object ? find_member(*item.value, step) : nullptr;
            if (!member) break;
            append_step(item.key, step);
            item.value = member;
            ++item.step;
        }
        // Only a string node is taken. Objects, arrays and numbers that a walk stops on are passed
        // over.
        if (ended || item.value->kind() != JsonValue::Kind::String) continue;
        const std::string& text = item.value->as_string();
        // A string an earlier pattern already replaced holds its own key: its text stays.
        if (text == item.key && out.contains(item.key)) {
            // A string that was already replaced still counts as a hit, so a second pattern
            // reaching it does not fail.
            inserted = true;
            continue;
        }
        // A later file or pattern that builds the same key overwrites the text stored under it.
        out.insert_or_assign(item.key, text);
        *item.value = JsonValue::string(item.key);
        inserted = true;
    }
    return inserted;
}

// The key is copied into the line's text before it is moved into the table. The line keeps its
// key, and the table gets the old text.
void take_text(TextTable& out, std::string key, std::string& text) {
    std::string moved = std::exchange(text, key);
    out.insert_or_assign(std::move(key), std::move(moved));
}

}  // namespace

std::string SchlepError::message() const {
    // The message prefix is chosen by the kind of error, and then the carried name or pattern is
    // appended in debug quotes.
    std::string out = kind == Kind::NoFile ? "failed to find file from pattern "
                                           : "failed to find TOML replacements from pattern ";
    anvil::util::append_debug_quoted(out, carried);
    return out;
}

anvil::Result<TextTable, SchlepError> build(fiddle::FiddleValues& values, ConversationTable& conversations,
                                            const localizer::Localizer& localizer) {
    return build(values, conversations, localizer.meta().fiddle_renames);
}

anvil::Result<TextTable, SchlepError> build(fiddle::FiddleValues& values, ConversationTable& conversations,
                                            std::span<const RenamePair> renames) {
    TextTable out;
    std::vector<WorkItem> stack;
    // Entries come in key order, so every key with a given prefix lies in one run. The run starts
    // at the first key not less than the file name.
    const auto entries = values.entries();  // in key order: the files of one prefix lie together
    for (const auto& [file_name, pattern] : renames) {
        auto first = std::lower_bound(entries.begin(), entries.end(), file_name,
                                      [](const fiddle::FiddleValues::Entry& e, const std::string& n) { return e.key < n; });
        // The match is a plain prefix check: "object" matches "objects", and an empty name matches
        // every file. If the first key in order lacks the prefix, no key has it.
        if (first == entries.end() || !first->key.starts_with(file_name))
            return anvil::unexpected(SchlepError{SchlepError::Kind::NoFile, file_name});
        const std::vector<std::string_view> steps = split_steps(pattern);
        bool inserted = false;
        for (auto it = first; it != entries.end() && it->key.starts_with(file_name); ++it) {
            const size_t index = size_t(it - entries.begin());
            // The |= still walks every file after the first hit, so each matching file is renamed.
            inserted |= rename_in_file(it->key, values.document_at(index), steps, out, stack);
        }
        // An error is returned only when no file of the run gave a string. A file the pattern
        // misses is not an error on its own.
        if (!inserted) return anvil::unexpected(SchlepError{SchlepError::Kind::NoValidReplacementFound, pattern});
    }

    // After every tunable key: a dialogue key equal to one keeps the dialogue text.
    for (auto& [name, conversation] : conversations) {
        for (auto& [line_id, line] : conversation.lines) {
            std::string key = fmt::format("{}/{}", name, line_id);
            // The first alternative of the next-line behaviour is a prompt list. Each prompt gets
            // "{line key}/prompts/{i}".
            if (auto* prompts = std::get_if<0>(&line.next_line_behavior.value)) {
                for (size_t i = 0; i < prompts->size(); ++i)
                    take_text(out, fmt::format("{}/prompts/{}", key, i), (*prompts)[i].local);
            }
            // Prompt keys are built from `key` before it is moved here. Moving it earlier would
            // leave them with an empty prefix.
            take_text(out, std::move(key), line.local);
        }
    }
    return out;
}

}  // namespace velmora::schlep
