/*
 * Parses JSON text into a flat node array and answers reads of it through `JsonRef`.
 * `JsonTree::parse` drives the library's `JsonParser` with a `JsonTreeBuilder`, which appends one
 * node per value and per key in document order. A container's `end` is set when it closes, so the
 * next sibling of any node is found by jumping to its `end`. `boolean`, `string` and `element`
 * stop the program on a wrong kind or index, while the `as_` readers return none.
 */
#include "t2/json/json_tree.hpp"

#include <cmath>
#include <limits>

#include "anvil/stdlib/json_reader.hpp"
#include "anvil/util/debug_text.hpp"
#include "anvil/util/fatal.hpp"

namespace t2 {

std::string_view json_kind_name(JsonKind kind) {
    switch (kind) {
        case JsonKind::Null: return "null";
        case JsonKind::Boolean: return "boolean";
        case JsonKind::Unsigned:
        case JsonKind::Signed: return "integer";
        case JsonKind::Float: return "floating point";
        case JsonKind::String: return "string";
        case JsonKind::Array: return "array";
        case JsonKind::Object: return "object";
    }
    // Reached only for a value outside the enumeration.
    return "null";
}

// Receives the reader's values in document order and lays them out as nodes. Containers are
// pushed when they open and get their extent when they close.
struct JsonTreeBuilder {
    using Node = JsonTree::Node;

    JsonTree& tree;
    std::vector<uint32_t> open;  // nodes of the containers not closed yet

    // Returns an index rather than a reference, since a later push can reallocate `nodes_`. `end`
    // defaults to the next node, which is right for every scalar; zeroing the 64-bit
    // `unsigned_value` clears the whole payload union.
    uint32_t push(JsonKind kind) {
        uint32_t index = uint32_t(tree.nodes_.size());
        Node& node = tree.nodes_.emplace_back();
        node.kind = kind;
        node.end = index + 1;
        node.unsigned_value = 0;
        return index;
    }

    void null() { push(JsonKind::Null); }
    void boolean(bool b) { tree.nodes_[push(JsonKind::Boolean)].boolean = b; }
    void unsigned_integer(uint64_t v) { tree.nodes_[push(JsonKind::Unsigned)].unsigned_value = v; }
    void integer(int64_t v) { tree.nodes_[push(JsonKind::Signed)].signed_value = v; }
    void number(double v) { tree.nodes_[push(JsonKind::Float)].float_value = v; }
    void string(std::string_view s) { push_string(s); }
    // A key is a string node of its own, placed just before its value's nodes, which is the layout
    // `for_each_member` reads.
    void key(std::string_view s) { push_string(s); }

    // Escape-free strings are views of the text; decoded ones are copied out of the reader's
    // scratch buffer, which it reuses.
    void push_string(std::string_view s) {
        uint32_t index = push(JsonKind::String);
        Node& node = tree.nodes_[index];
        node.count = uint32_t(s.size());
        const char* text = tree.text_.data();
        // Bytes lying inside `text_` are kept as a view; any others came from the reader's buffer.
        if (s.data() >= text && s.data() + s.size() <= text + tree.text_.size()) {
            node.offset = uint64_t(s.data() - text);
        } else {
            node.in_scratch = true;
            // An offset stays valid when `scratch_` grows and when the tree is moved out of
            // `parse`.
            node.offset = tree.scratch_.size();
            tree.scratch_.append(s);
        }
    }

    void begin_array() { open.push_back(push(JsonKind::Array)); }
    void begin_object() { open.push_back(push(JsonKind::Object)); }
    void end_array(size_t n) { close(n); }
    void end_object(size_t n) { close(n); }
    // Containers must close in the reverse order they opened, as `open` is a stack. `end` becomes
    // the node count, one past the last descendant: for [1,[2]] the nodes are array 0, 1 at 1,
    // array 2, 2 at 3, and both arrays get end 4.
    void close(size_t n) {
        Node& node = tree.nodes_[open.back()];
        open.pop_back();
        node.count = uint32_t(n);
        node.end = uint32_t(tree.nodes_.size());
    }
};

anvil::Result<JsonTree, std::string> JsonTree::parse(std::string_view text) {
    // Node indexes and string lengths are 32-bit; no saved text comes near this.
    if (text.size() >= std::numeric_limits<uint32_t>::max()) return anvil::unexpected(std::string("text too long"));
    JsonTree tree;
    tree.text_ = text;
    // About one node per six bytes of typical record text.
    tree.nodes_.reserve(text.size() / 6 + 1);
    JsonTreeBuilder builder{tree, {}};
    anvil::stdlib::JsonParser<JsonTreeBuilder> parser(text, builder);
    auto parsed = parser.parse_document();
    // The partly built tree is dropped; only the reader's message is returned.
    if (!parsed) return anvil::unexpected(parsed.error().to_string());
    return tree;
}

JsonKind JsonRef::kind() const { return tree_->nodes_[index_].kind; }

bool JsonRef::boolean() const {
    const auto& node = tree_->nodes_[index_];
    if (node.kind != JsonKind::Boolean) anvil::fatal("JSON value read as a boolean is not one");
    return node.boolean;
}

std::string_view JsonRef::string() const {
    const auto& node = tree_->nodes_[index_];
    if (node.kind != JsonKind::String) anvil::fatal("JSON value read as a string is not one");
    return tree_->node_string(node);
}

std::optional<int64_t> JsonRef::as_i64() const {
    const auto& node = tree_->nodes_[index_];
    if (node.kind == JsonKind::Signed) return node.signed_value;
    // An unsigned value above 2^63 - 1 has no i64 form and reads as none.
    if (node.kind == JsonKind::Unsigned && node.unsigned_value <= uint64_t(std::numeric_limits<int64_t>::max()))
        return int64_t(node.unsigned_value);
    return std::nullopt;
}

std::optional<uint64_t> JsonRef::as_u64() const {
    const auto& node = tree_->nodes_[index_];
    // Negative integers are `Signed`, so they never read as u64.
    if (node.kind == JsonKind::Unsigned) return node.unsigned_value;
    return std::nullopt;
}

std::optional<double> JsonRef::as_double() const {
    const auto& node = tree_->nodes_[index_];
    switch (node.kind) {
        case JsonKind::Unsigned: return double(node.unsigned_value);
        case JsonKind::Signed: return double(node.signed_value);
        case JsonKind::Float: return node.float_value;
        default: return std::nullopt;
    }
}

std::optional<float> JsonRef::as_f32() const {
    const auto& node = tree_->nodes_[index_];
    switch (node.kind) {
        // Integers convert straight to float, rounding once rather than through a double.
        case JsonKind::Unsigned: return float(node.unsigned_value);
        case JsonKind::Signed: return float(node.signed_value);
        case JsonKind::Float: {
            // A double beyond the float range does not convert in C++; IEEE rounding takes it to
            // the largest float below the midpoint 2^128 - 2^103 and to infinity from there.
            double d = node.float_value;
            constexpr float max = std::numeric_limits<float>::max();
            if (std::fabs(d) <= double(max)) return float(d);
            // At exactly the midpoint the tie goes to infinity, because the largest float has an
            // odd significand; hence the strict comparison.
            float magnitude = std::fabs(d) < 0x1.ffffffp127 ? max : std::numeric_limits<float>::infinity();
            return d < 0 ? -magnitude : magnitude;
        }
        default: return std::nullopt;
    }
}

// The count's meaning depends on the kind: bytes for a string, 0 for other scalars.
uint32_t JsonRef::size() const { return tree_->nodes_[index_].count; }

JsonRef JsonRef::element(uint32_t n) const {
    const auto& node = tree_->nodes_[index_];
    if (node.kind != JsonKind::Array || n >= node.count) anvil::fatal("JSON array element out of range");
    uint32_t i = index_ + 1;
    while (n-- > 0) i = tree_->nodes_[i].end;
    return JsonRef(tree_, i);
}

std::string JsonRef::describe() const {
    const auto& node = tree_->nodes_[index_];
    switch (node.kind) {
        case JsonKind::Null: return "null";
        case JsonKind::Boolean: return node.boolean ? "boolean `true`" : "boolean `false`";
        case JsonKind::Unsigned: return "integer `" + std::to_string(node.unsigned_value) + "`";
        case JsonKind::Signed: return "integer `" + std::to_string(node.signed_value) + "`";
        // No value is given for a fraction; arrays and objects are named "sequence" and "map".
        case JsonKind::Float: return "floating point";
        case JsonKind::String: return "string " + anvil::util::debug_quoted(tree_->node_string(node));
        case JsonKind::Array: return "sequence";
        case JsonKind::Object: return "map";
    }
    return "null";
}

}  // namespace t2
