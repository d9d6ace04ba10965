// The expiration queue's saved text: writing and reading.

#include <array>
#include <charconv>
#include <optional>
#include <unordered_map>

#include "anvil/stdlib/json_document.hpp"
#include "t2/action/action_record.hpp"
#include "t2/database/expirator.hpp"
#include "t2/json/json_read.hpp"

namespace t2 {

namespace {

template <class T>
using Read = anvil::Result<T, JsonShapeError>;

// Written with no spaces; the operator's name is put between quotes as it is, and the deadline is
// written by the caller.
void serialize_expiration(std::string& out, const Expiration& expiration) {
    if (const auto* action = std::get_if<Action>(&expiration)) {
        out += "{\"Action\":";
        serialize_action_text(out, *action);
        out += '}';
        return;
    }
    const auto& write = std::get<ExpirationWriteBack>(expiration);
    out += "{\"WriteBack\":{\"lhs\":";
    anvil::stdlib::write_json_string(out, write.lhs);
    out += ",\"rhs\":";
    serialize_world_fact(out, write.rhs);
    out += ",\"operator\":\"";
    out += write_operator_name(write.op);
    out += "\"}}";
}

// A due time written as a key of the object form: digits with an optional "+" before them.
std::optional<uint64_t> due_from_key(std::string_view key) {
    // One '+' at most is stripped, and from_chars must consume the whole key: "+42" gives 42,
    // while "++1", "4x", "-3" and values past UINT64_MAX give nothing.
    if (!key.empty() && key.front() == '+') key.remove_prefix(1);
    if (key.empty()) return std::nullopt;
    uint64_t due = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), due);
    if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
    return due;
}

struct ReadEntry {
    uint64_t due;
    Expiration expiration;
};

// [[due, expiration], ...]
Read<std::vector<ReadEntry>> read_array_form(JsonRef root) {
    // Each element must be a two-element array of an unsigned integer and an expiration; any
    // element that fails fails the whole form.
    if (!root.is(JsonKind::Array)) return json_read::invalid_type(root, "a sequence");
    std::vector<ReadEntry> entries;
    entries.reserve(root.size());
    std::optional<JsonShapeError> error;
    root.for_each_element([&](JsonRef pair) {
        auto entry = [&]() -> Read<ReadEntry> {
            if (!pair.is(JsonKind::Array)) return json_read::invalid_type(pair, "a tuple of 2 elements");
            if (pair.size() != 2) return json_read::invalid_length(pair.size(), "a tuple of 2 elements");
            JsonRef due = pair.element(0);
            std::optional<uint64_t> seconds = due.as_u64();
            if (!seconds) return json_read::invalid_type(due, "u64");
            Expiration expiration = ANVIL_TRY(deserialize_expiration(pair.element(1)));
            return ReadEntry{*seconds, std::move(expiration)};
        }();
        if (!entry) {
            error = std::move(entry.error());
            return false;
        }
        entries.push_back(std::move(*entry));
        return true;
    });
    if (error) return anvil::unexpected(std::move(*error));
    return entries;
}

// {"due": expiration, ...}: every value must read; keys that are no due time are dropped, and of a
// key given twice the last entry stays. Entries keep the text's order.
Read<std::vector<ReadEntry>> read_object_form(JsonRef root) {
    // Each value is read before its key is checked, so a bad value under a key that is no due time
    // still fails the read.
    if (!root.is(JsonKind::Object)) return json_read::invalid_type(root, "a map");
    std::vector<std::optional<ReadEntry>> entries;
    std::unordered_map<std::string_view, size_t> by_key;
    std::optional<JsonShapeError> error;
    root.for_each_member([&](std::string_view key, JsonRef value) {
        auto expiration = deserialize_expiration(value);
        if (!expiration) {
            error = std::move(expiration.error());
            return false;
        }
        std::optional<uint64_t> due = due_from_key(key);
        if (!due) return true;
        // by_key records where a key's latest entry sits, and a repeat empties the earlier one:
        // {"5":A,"x":B,"5":C} keeps only C. Keys are compared as text, so "5" and "+5" both stay.
        auto [it, fresh] = by_key.try_emplace(key, entries.size());
        if (!fresh) entries[it->second].reset();
        it->second = entries.size();
        entries.push_back(ReadEntry{*due, std::move(*expiration)});
        return true;
    });
    if (error) return anvil::unexpected(std::move(*error));
    std::vector<ReadEntry> kept;
    kept.reserve(entries.size());
    for (auto& entry : entries)
        if (entry) kept.push_back(std::move(*entry));
    return kept;
}

}  // namespace

anvil::Result<ExpirationWriteBack, JsonShapeError> deserialize_expiration_write_back(JsonRef value) {
    std::optional<JsonRef> lhs, rhs, op;
    // The array must hold exactly three values in the order lhs, rhs, operator; it fills all
    // three, so the missing-field checks below apply only to the object form.
    if (value.is(JsonKind::Array)) {
        if (value.size() != 3) return json_read::invalid_length(value.size(), "struct ExpirationWriteBack with 3 elements");
        lhs = value.element(0);
        rhs = value.element(1);
        op = value.element(2);
    } else {
        static constexpr std::array<std::string_view, 3> names = {"lhs", "rhs", "operator"};
        auto members = ANVIL_TRY(json_read::fields(value, names, "struct ExpirationWriteBack"));
        lhs = members[0];
        rhs = members[1];
        op = members[2];
    }
    if (!lhs) return json_read::missing_field("lhs");
    if (!rhs) return json_read::missing_field("rhs");
    if (!op) return json_read::missing_field("operator");
    ExpirationWriteBack write;
    // Fields are read in this order, so when several are bad, the lhs error is the one returned.
    write.lhs = std::string(ANVIL_TRY(json_read::read_string(*lhs)));
    write.rhs = ANVIL_TRY(deserialize_world_fact(*rhs));
    write.op = ANVIL_TRY(deserialize_write_operator(*op));
    return write;
}

anvil::Result<Expiration, JsonShapeError> deserialize_expiration(JsonRef value) {
    static constexpr std::array<std::string_view, 2> names = {"WriteBack", "Action"};
    // A value that is not a single-member object fails as the wrong type; an unknown single key
    // fails with both known names listed.
    std::optional<json_read::OnlyMember> only = json_read::only_member(value);
    if (!only) return json_read::invalid_type(value, "enum Expiration");
    if (only->key == "WriteBack") {
        ExpirationWriteBack write = ANVIL_TRY(deserialize_expiration_write_back(only->value));
        return Expiration(std::move(write));
    }
    if (only->key == "Action") {
        Action action = ANVIL_TRY(deserialize_action(only->value));
        return Expiration(std::move(action));
    }
    return json_read::unknown_variant(only->key, names);
}

void serialize_expirator(std::string& out, const Expirator& expirator) {
    out += '[';
    bool first = true;
    // Each due written is the slot's deadline as given to the insert, even for an entry that was
    // filed at a later time.
    expirator.for_each_entry([&](uint64_t due, const Expiration& expiration) {
        if (!first) out += ',';
        first = false;
        out += '[';
        json_read::write_u64(out, due);
        out += ',';
        serialize_expiration(out, expiration);
        out += ']';
    });
    out += ']';
}

std::string serialize_expirator(const Expirator& expirator) {
    std::string out;
    serialize_expirator(out, expirator);
    return out;
}

// The array form is tried first, then the object form. If both fail, the object form's error is
// used only when the root is an object, so the message matches the text's actual shape.
anvil::Result<Expirator, ExpiratorReadError> expirator_from_json(std::string_view text) {
    auto tree = JsonTree::parse(text);
    if (!tree) return anvil::unexpected(ExpiratorReadError{std::move(tree.error())});
    auto entries = read_array_form(tree->root());
    if (!entries) {
        auto object_entries = read_object_form(tree->root());
        if (!object_entries) {
            JsonShapeError& why = tree->root().is(JsonKind::Object) ? object_entries.error() : entries.error();
            return anvil::unexpected(ExpiratorReadError{std::move(why.message)});
        }
        entries = std::move(object_entries);
    }
    Expirator expirator;
    // At current time 0 no deadline is raised, entries due in the same second come out in the
    // text's order, and slots follow that order too.
    for (ReadEntry& entry : *entries) expirator_insert(expirator, entry.due, std::move(entry.expiration));
    return expirator;
}

}  // namespace t2
