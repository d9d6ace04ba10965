#pragma once
// Magic values: the named globals that the compiler resolves to positions at compile time and the
// instructions read and write by position at run time. Builtins, exported functions and registered
// constants are all `MagicConstant`s. Positions never move once assigned.

#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "anvil/gc/arena.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class Context;
class String;

class Magic : public gc::Cell {
public:
    virtual Result<Value, RuntimeError> get(Context& cx) = 0;
    virtual Result<void, RuntimeError> set(Context& cx, const Value& value) = 0;
    virtual bool read_only() const = 0;

    // Non-null for a magic whose value never changes, so the dispatch loop can read it without a
    // virtual call.
    const Value* constant() const { return constant_; }

protected:
    const Value* constant_ = nullptr;
};

class MagicConstant final : public Magic {
public:
    explicit MagicConstant(const Value& v) : value_(v) { constant_ = &value_; }
    static MagicConstant* create(Context& cx, const Value& v);

    Result<Value, RuntimeError> get(Context&) override { return value_; }
    Result<void, RuntimeError> set(Context&, const Value&) override { return unexpected(RuntimeError(MagicReadOnly{})); }
    bool read_only() const override { return true; }
    const Value& value() const { return value_; }

    void trace(gc::Tracer& t) const override { value_.trace(t); }

private:
    Value value_;
};

// What running code reads for one position of a `MagicSet`: the magic there and, when that magic
// has a constant, where its value lies. A position's slot keeps its address for the set's life (a
// truncated position keeps its slot, emptied, for the name that next takes the position), so the
// decoded code holds slot addresses and reads a magic in two loads.
struct MagicSlot {
    const Value* constant = nullptr;
    Magic* magic = nullptr;
};

class MagicSet final : public gc::Cell {
public:
    struct Inserted {
        uint32_t position;
        bool added;  // false when an existing entry was replaced
    };

    static MagicSet* create(Context& cx);
    // A new set holding the seven core builtins at positions 0 to 6 (see builtins.hpp).
    static MagicSet* core(Context& cx);
    // A new set with the same names, positions and magics.
    static MagicSet* copy_of(Context& cx, const MagicSet& other);

    // Appends a new name at the next position, or replaces the magic of an existing name in place.
    Inserted insert(Context& cx, String* name, Magic* magic);
    // Wraps the value in a `MagicConstant` under a new name; an existing name is left unchanged
    // and fails with `DuplicateMagicName`.
    Result<uint32_t, DuplicateMagicName> add_constant(Context& cx, String* name, const Value& value);
    std::optional<uint32_t> find(const String* name) const;
    // Replaces the magic at a position; a position past the end fails with `BadMagicIndex`.
    Result<void, BadMagicIndex> replace(Context& cx, uint32_t position, Magic* magic);
    // Drops every entry from position `size` on (for undoing the inserts of a failed compile).
    void truncate(size_t size);

    size_t size() const { return magics_.size(); }
    // The slot of a position; a position past the end stops the program.
    const MagicSlot* slot(uint32_t position) const {
        if (position >= magics_.size()) bad_position(position);
        return &slots_[position];
    }
    // The magic at a position; a position past the end stops the program.
    Magic* at(uint32_t position) const {
        if (position >= magics_.size()) bad_position(position);
        return magics_[position];
    }
    String* name_at(uint32_t position) const;

    void trace(gc::Tracer& t) const override;

private:
    [[noreturn]] static void bad_position(uint32_t position);

    // Sets a position's magic in both `magics_` and its slot; `position` is at most the size.
    void put(uint32_t position, Magic* magic);

    std::vector<Magic*> magics_;
    // Never shorter than `magics_`; a deque, so that growing moves no slot.
    std::deque<MagicSlot> slots_;
    std::vector<String*> names_;
    std::unordered_map<const String*, uint32_t> index_;
};

}  // namespace anvil::vm
