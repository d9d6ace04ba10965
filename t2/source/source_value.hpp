#pragma once
// The tree a dialogue source is read into: every value and every table key keeps the span of its
// text, so the compilers can point at it. Tables keep their entries in source order and let
// readers take the properties they know out of them; what is left is what nobody knew.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "t2/diagnostics/source_span.hpp"

namespace t2 {

// In this order: the index is the kind's code.
enum class ValueKind : uint8_t { String = 0, Integer = 1, Float = 2, Boolean = 3, Array = 4, Table = 5 };

// "String", "Integer", "Float", "Boolean", "Array", "Table": the names messages use.
std::string_view kind_name(ValueKind kind);

struct SourceArray;
class SourceTable;

class SourceValue {
public:
    static SourceValue string(std::string text, SourceSpan span);
    static SourceValue integer(int64_t value, SourceSpan span);
    static SourceValue floating(double value, SourceSpan span);
    static SourceValue boolean(bool value, SourceSpan span);
    static SourceValue array(std::unique_ptr<SourceArray> array);
    static SourceValue table(std::unique_ptr<SourceTable> table);

    SourceValue(SourceValue&&) noexcept;
    SourceValue& operator=(SourceValue&&) noexcept;
    ~SourceValue();

    ValueKind kind() const { return static_cast<ValueKind>(payload_.index()); }
    std::string_view kind_name() const { return t2::kind_name(kind()); }
    // Arrays and tables keep their span with their elements.
    SourceSpan span() const;

    bool is(ValueKind k) const { return kind() == k; }
    // The payload; asking for another kind than the value's is a broken invariant.
    const std::string& as_string() const;
    std::string& as_string();
    int64_t as_integer() const;
    double as_float() const;
    bool as_boolean() const;
    const SourceArray& as_array() const;
    SourceArray& as_array();
    const SourceTable& as_table() const;
    SourceTable& as_table();

private:
    using Payload = std::variant<std::string, int64_t, double, bool, std::unique_ptr<SourceArray>,
                                 std::unique_ptr<SourceTable>>;
    SourceValue(Payload payload, SourceSpan span);

    Payload payload_;
    SourceSpan span_;  // of scalars
};

struct SourceKey {
    std::string text;
    SourceSpan span;
};

struct SourceEntry {
    SourceKey key;
    SourceValue value;
    bool taken = false;
};

struct SourceArray {
    SourceSpan span;
    std::vector<SourceValue> items;
    bool of_tables = false;  // made by [[header]] sections, so later sections may append to it
};

// A table's entries in source order. A key occurs once. Taking an entry moves its value out and
// leaves the key behind, marked taken; lookups and walks see only entries not taken.
class SourceTable {
public:
    SourceTable() = default;
    explicit SourceTable(SourceSpan span) : span_(span) {}
    SourceTable(SourceTable&&) noexcept = default;
    SourceTable& operator=(SourceTable&&) noexcept = default;

    SourceSpan span() const { return span_; }
    void set_span(SourceSpan span) { span_ = span; }

    // Entries not taken yet.
    size_t remaining() const { return entries_.size() - taken_; }
    bool empty() const { return remaining() == 0; }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    const SourceValue* find(std::string_view key) const;
    SourceValue* find(std::string_view key);

    // Moves the value out, or none when the key is absent (or taken already).
    std::optional<SourceValue> take(std::string_view key);
    std::optional<SourceEntry> take_entry(std::string_view key);
    // Moves every entry not taken out, in source order.
    std::vector<SourceEntry> take_remaining();

    // Adds an entry; the key must not be present (taken or not). Returns the stored entry, valid
    // until the next insertion.
    SourceEntry& insert(SourceKey key, SourceValue value);

    // Every entry in source order, taken ones included (check `taken`).
    const std::vector<SourceEntry>& entries() const { return entries_; }

private:
    friend class TomlSpanReader;

    // The position of the entry with this key, taken or not.
    std::optional<size_t> position_of(std::string_view key) const;
    void rebuild_index();

    SourceSpan span_;
    std::vector<SourceEntry> entries_;
    size_t taken_ = 0;
    // Open addressing over entry positions (position + 1; 0 is empty), once the table grows past a
    // few entries; small tables are scanned.
    std::vector<uint32_t> index_;
    // Reader bookkeeping while the text is read; meaningless afterwards.
    uint8_t read_flags_ = 0;
    uint16_t read_depth_ = 0;
};

}  // namespace t2
