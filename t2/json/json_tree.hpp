#pragma once
// A read-only JSON tree for the dialogue's saved texts, kept strictly as written: object members
// stay in text order with repeated keys kept (so a reader sees a key given twice), and numbers
// keep the class the text gives them (a non-negative integer, a negative one, or a number with a
// fraction or an exponent; "-0" counts as the latter). The tree is one flat array of nodes in
// document order; strings without escapes stay views of the text, which must outlive the tree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/result.hpp"

namespace t2 {

enum class JsonKind : uint8_t {
    Null,
    Boolean,
    Unsigned,  // an integer from 0 to 2^64 - 1
    Signed,    // a negative integer from -2^63
    Float,     // every other number
    String,
    Array,
    Object,
};

// "null", "boolean", "integer", "integer", "floating point", "string", "array", "object".
std::string_view json_kind_name(JsonKind kind);

// Why a text did not read as the record it should hold. Only ever shown in logs and tests.
struct JsonShapeError {
    std::string message;
};

class JsonTree;

// A value inside a tree: what the record readers take.
class JsonRef {
public:
    JsonKind kind() const;
    bool is(JsonKind k) const { return kind() == k; }
    bool is_null() const { return kind() == JsonKind::Null; }
    bool is_number() const {
        JsonKind k = kind();
        return k == JsonKind::Unsigned || k == JsonKind::Signed || k == JsonKind::Float;
    }

    // The payload; asking for another kind is a broken invariant.
    bool boolean() const;
    std::string_view string() const;

    // An integer written without fraction or exponent that fits the type, or none.
    std::optional<int64_t> as_i64() const;
    std::optional<uint64_t> as_u64() const;
    // Any number as the nearest double, or none.
    std::optional<double> as_double() const;
    // Any number as the nearest 32-bit float (an integer directly, others through the double), or
    // none.
    std::optional<float> as_f32() const;

    // Elements of an array, members of an object.
    uint32_t size() const;

    // The n-th element of an array (n < size()); walks the elements before it.
    JsonRef element(uint32_t n) const;

    // Visits an array's elements / an object's members (f(key, value)) in text order while the
    // visitor returns true; returns false when it stopped early.
    template <class F>
    bool for_each_element(F&& f) const;
    template <class F>
    bool for_each_member(F&& f) const;

    // A short description for messages: "string \"x\"", "integer `5`", "array", ...
    std::string describe() const;

private:
    friend class JsonTree;
    JsonRef(const JsonTree* tree, uint32_t index) : tree_(tree), index_(index) {}
    uint32_t end_index() const;

    const JsonTree* tree_;
    uint32_t index_;
};

class JsonTree {
public:
    // Reads a whole document: one value, then nothing but JSON white space. The message of a
    // failure is the JSON reader's, with its line and column.
    static anvil::Result<JsonTree, std::string> parse(std::string_view text);

    JsonRef root() const { return JsonRef(this, 0); }

private:
    friend class JsonRef;
    friend struct JsonTreeBuilder;

    struct Node {
        JsonKind kind;
        bool in_scratch = false;  // string bytes in `scratch_` rather than the text
        uint32_t end = 0;         // one past the last node of this value's subtree
        uint32_t count = 0;       // arrays: elements, objects: members, strings: bytes
        union {
            bool boolean;
            uint64_t unsigned_value;
            int64_t signed_value;
            double float_value;
            uint64_t offset;  // strings
        };
    };

    std::string_view node_string(const Node& node) const {
        return node.in_scratch ? std::string_view(scratch_).substr(node.offset, node.count)
                               : text_.substr(node.offset, node.count);
    }

    std::string_view text_;
    std::vector<Node> nodes_;
    std::string scratch_;  // decoded strings that had escapes
};

inline uint32_t JsonRef::end_index() const { return tree_->nodes_[index_].end; }

// Object members are a key node followed by the value's nodes.
template <class F>
bool JsonRef::for_each_element(F&& f) const {
    uint32_t end = end_index();
    for (uint32_t i = index_ + 1; i < end;) {
        JsonRef value(tree_, i);
        i = value.end_index();
        if (!f(value)) return false;
    }
    return true;
}

template <class F>
bool JsonRef::for_each_member(F&& f) const {
    uint32_t end = end_index();
    for (uint32_t i = index_ + 1; i < end;) {
        std::string_view key = tree_->node_string(tree_->nodes_[i]);
        JsonRef value(tree_, i + 1);
        i = value.end_index();
        if (!f(key, value)) return false;
    }
    return true;
}

}  // namespace t2
