/*
 * Holds the process-wide enum conversion table and the bodies of the four conversion builtins each
 * entry gets. `build_enum_to_string_data` turns the compiler's enum set into entries, and
 * `set_enum_to_string_data` publishes them once through an atomic pointer.
 * `register_enum_conversion_functions` then binds each entry's index into its builtins. At call
 * time every body finds its entry again through `entry_of` from that captured index, so the table
 * must be set before registration and must never shrink or reorder afterwards.
 */
#include "velmora/host/enum_to_string_data.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>

#include "anvil/util/fatal.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/string.hpp"

namespace velmora::host {

namespace {

// Null until the first `set_enum_to_string_data`; a published table is never freed, and the test
// reset keeps it alive in its retired list.
std::atomic<const std::vector<EnumToStringData>*> g_table{nullptr};

// The captured index is the table position bound at registration; an index past the end stops the
// program, e.g. "entry 5 of a table of 3".
const EnumToStringData& entry_of(const BuiltinCall& call) {
    const std::vector<EnumToStringData>& table = enum_to_string_data();
    if (call.captured() >= table.size()) {
        anvil::fatal("enum conversion function bound to entry " + std::to_string(call.captured()) +
                     " of a table of " + std::to_string(table.size()));
    }
    return table[call.captured()];
}

// Undefined when no member has that value; otherwise the member's name is interned in the call's
// context and returned as a script string.
vm::Value name_of(BuiltinCall& call, const EnumToStringData& e, int64_t value) {
    auto it = e.by_value.find(value);
    if (it == e.by_value.end()) return vm::Value();
    return vm::Value::string(vm::intern_string(call.cx(), it->second));
}

}  // namespace

std::vector<EnumToStringData> build_enum_to_string_data(const anvil::compiler::EnumSet& enums,
                                                        std::span<const MagicEnumNames> names) {
    std::vector<EnumToStringData> out;
    const auto& all = enums.enums();
    for (size_t i = 0; i < all.size(); ++i) {
        const auto& e = all[i];
        // An enum replaced under its name by a later one is no longer the enum of that name.
        if (enums.find_enum(e.name.inner) != i) continue;
        const std::string_view name = e.name.inner->view();
        // Linear search of the listed names; the first listing of an enum's name supplies its
        // function names.
        auto listed = std::find_if(names.begin(), names.end(), [&](const MagicEnumNames& n) { return n.name == name; });
        if (listed == names.end()) continue;
        EnumToStringData data{std::string(name), listed->string_to_name, listed->to_string_name, {}, {}};
        // Of members sharing a name, `insert_or_assign` keeps the later member's value.
        for (const auto& v : e.variants) data.by_name.insert_or_assign(std::string(v.name.inner->view()), v.value);
        // Walked in member order, so of members sharing a value the later one's name stays.
        for (const auto& v : e.variants) data.by_value.insert_or_assign(v.value, std::string(v.name.inner->view()));
        out.push_back(std::move(data));
    }
    return out;
}

void set_enum_to_string_data(std::vector<EnumToStringData> data) {
    // The candidate is built before the exchange. Only the swap from null succeeds, so a second
    // call deletes its own copy and the first table stays. Acquire-release pairs with the acquire
    // loads, so readers see the fully built vector.
    auto* table = new std::vector<EnumToStringData>(std::move(data));
    const std::vector<EnumToStringData>* expected = nullptr;
    if (!g_table.compare_exchange_strong(expected, table, std::memory_order_acq_rel)) delete table;
}

bool enum_to_string_data_is_set() { return g_table.load(std::memory_order_acquire) != nullptr; }

const std::vector<EnumToStringData>& enum_to_string_data() {
    const auto* table = g_table.load(std::memory_order_acquire);
    if (!table) anvil::fatal("the enum conversion table was read before the bootstrap set it");
    return *table;
}

// A linear scan in table order, returning the first entry whose enum name matches.
const EnumToStringData* find_enum_to_string_data(std::string_view enum_name) {
    for (const EnumToStringData& e : enum_to_string_data())
        if (e.name == enum_name) return &e;
    return nullptr;
}

// For test-support code only (declared there): forgets the table so a test can set another. The
// old table is kept until the process ends, as a conversion function may still refer to it.
void reset_enum_to_string_data_for_tests() {
    // Owns every table swapped out, so pointers held by bound functions stay valid until exit.
    static std::vector<std::unique_ptr<const std::vector<EnumToStringData>>> retired;
    if (const auto* old = g_table.exchange(nullptr, std::memory_order_acq_rel)) retired.emplace_back(old);
}

Result<void, DuplicateMagicName> register_enum_conversion_functions(Registration& r) {
    const std::vector<EnumToStringData>& table = enum_to_string_data();
    // The loop index is the value bound into all four functions and is the position `entry_of`
    // reads back. `ANVIL_TRY` returns the first `DuplicateMagicName`, and the names after it are
    // not registered.
    for (uint64_t i = 0; i < table.size(); ++i) {
        const EnumToStringData& e = table[i];
        ANVIL_TRY(register_named_builtin(r, "try_" + e.to_string_name, &call_builtin<&try_enum_to_string>, i));
        ANVIL_TRY(register_named_builtin(r, e.to_string_name, &call_builtin<&enum_to_string>, i));
        ANVIL_TRY(register_named_builtin(r, "try_" + e.string_to_name, &call_builtin<&try_string_to_enum>, i));
        ANVIL_TRY(register_named_builtin(r, e.string_to_name, &call_builtin<&string_to_enum>, i));
    }
    return {};
}

vm::Value try_enum_to_string(BuiltinCall& call, vm::Value value) {
    // Anything other than a boolean or a number gives undefined rather than an error; a boolean is
    // converted through `from_value_i64` like a number.
    if (!value.is_boolean() && !value.is_number()) return vm::Value();
    return name_of(call, entry_of(call), *vm::from_value_i64(value));
}

Result<vm::Value, MessageError> enum_to_string(BuiltinCall& call, int64_t value) {
    const EnumToStringData& e = entry_of(call);
    vm::Value name = name_of(call, e, value);
    if (!name.is_undefined()) return name;
    // 24 characters hold any int64 in decimal, sign included (at most 20).
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return unexpected(MessageError{std::string(digits, end) + " did not match any " + e.name});
}

vm::Value try_string_to_enum(BuiltinCall& call, vm::Value name) {
    if (!name.is_string()) return vm::Value();
    const EnumToStringData& e = entry_of(call);
    auto it = e.by_name.find(name.as_string()->view());
    return it == e.by_name.end() ? vm::Value() : vm::Value::integer(it->second);
}

Result<int64_t, MessageError> string_to_enum(BuiltinCall& call, vm::String* name) {
    const EnumToStringData& e = entry_of(call);
    auto it = e.by_name.find(name->view());
    // E.g. "Unexpected RoomClass: Foo" for a text that names no member.
    if (it == e.by_name.end()) return unexpected(MessageError{"Unexpected " + e.name + ": " + std::string(name->view())});
    return it->second;
}

}  // namespace velmora::host
