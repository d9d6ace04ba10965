#pragma once
// The queue of effects that fall due later in game time: the undoing of fact writes that expire
// (write-backs) and the delayed arrival actions of schedule items. The dialogue runtime owns one,
// inserts into it, applies what fell due each time scripts advance the game clock, and saves it
// with the game as JSON text.
//
// Entries live in slots that are reused once freed (the most recently freed first); a radix heap
// on due times gives the due ones earliest first, entries due in the same second in the order
// they were inserted. Listing walks the slots in slot order.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "anvil/util/result.hpp"
#include "t2/action/action.hpp"
#include "t2/facts/fact_parser.hpp"
#include "t2/facts/world_fact.hpp"
#include "t2/json/json_tree.hpp"

namespace t2 {

// A delayed fact write.
struct ExpirationWriteBack {
    std::string lhs;  // the fact's name
    WorldFact rhs;    // the value to set, add or subtract
    WriteOperator op = WriteOperator::Set;
};

using Expiration = std::variant<ExpirationWriteBack, Action>;

// The same entry: the same variant with equal members, facts compared as `same_world_fact` does.
bool same_expiration(const Expiration& a, const Expiration& b);

// A due time that never falls due: sums of game seconds saturate here.
inline constexpr uint64_t kNeverDue = UINT64_MAX;

class Expirator {
public:
    struct Entry {
        uint64_t due;
        Expiration expiration;
    };

    Expirator();

    // The queue's current time: where the last `expire_due` left it.
    uint64_t current_time() const { return current_time_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Visits every pending entry in slot order: f(uint64_t due, const Expiration&).
    template <class F>
    void for_each_entry(F&& f) const {
        for (const Slot& slot : slots_)
            if (slot.occupied) f(slot.due, slot.expiration);
    }

private:
    friend void expirator_insert(Expirator&, uint64_t, Expiration);
    friend void expire_due(Expirator&, uint64_t, FactMap&, std::vector<Action>&);
    friend void expirator_clear(Expirator&);

    struct Slot {
        uint64_t due = 0;
        Expiration expiration;
        bool occupied = false;
    };
    struct Pending {
        uint64_t due;
        uint32_t slot;
    };

    // Files an entry by the highest bit in which its due time differs from `last_` (bucket 0:
    // equal to it). Entries of one due time always share a bucket, in insertion order.
    void file(Pending pending);
    // Makes `last` the base of the buckets when an entry comes in below the current base (the
    // game clock was set back), refiling everything in bucket order.
    void rebase(uint64_t last);

    static constexpr size_t kBuckets = 65;

    std::vector<Slot> slots_;
    std::vector<uint32_t> free_slots_;  // last freed at the back
    // A radix heap over due times: bucket 0 holds the entries due at `last_`, bucket i > 0 those
    // whose due time first differs from `last_` in bit i - 1. Every due time is `last_` or later.
    std::vector<Pending> buckets_[kBuckets];
    uint64_t bucket_min_[kBuckets];
    uint64_t filled_ = 0;  // bit i - 1 set when bucket i > 0 holds entries
    uint64_t last_ = 0;
    std::vector<Pending> scratch_;
    size_t size_ = 0;
    uint64_t current_time_ = 0;
};

// Queues an entry; one due before the queue's current time falls due at the next `expire_due`.
void expirator_insert(Expirator& expirator, uint64_t due, Expiration expiration);

// Takes every entry due at `now` or before, earliest first: write-backs are applied to the facts
// one by one (a later one sees an earlier one's result), actions are returned in the order they
// fell due. The queue's current time becomes `now`. Entries at `kNeverDue` stay.
//
// `Set` stores a copy of the value. `Add` and `Subtract` work in 32-bit floats on the fact's
// current value when that is a Float (anything else counts as 0) and store a Float. A saved text
// can hold other values: an I64 is taken as the nearest float; a String or Undefined leaves the
// fact as it is, with a warning.
std::vector<Action> expire_due(Expirator& expirator, uint64_t now, FactMap& facts);
// The same, appending the due actions to `out` (a caller's reused list).
void expire_due(Expirator& expirator, uint64_t now, FactMap& facts, std::vector<Action>& out);

// Every pending entry with a copy of its expiration, in slot order; the queue is unchanged.
std::vector<Expirator::Entry> expirator_entries(const Expirator& expirator);

// Drops every entry; the current time is 0 again.
void expirator_clear(Expirator& expirator);

// The saved text: a compact JSON array of [due, expiration] pairs in slot order, each expiration
// {"WriteBack":{"lhs":…,"rhs":…,"operator":…}} or {"Action":…}. An empty queue is "[]".
void serialize_expirator(std::string& out, const Expirator& expirator);
std::string serialize_expirator(const Expirator& expirator);

struct ExpiratorReadError {
    // "failed to deserialize data"
    std::string_view message() const { return "failed to deserialize data"; }
    // What the reader found wrong (for logs and tests only).
    std::string detail;
};

// Reads a saved text into a new queue at current time 0: the array form, or else an object whose
// keys are due times ("+" allowed before the digits; other keys are dropped with their entries)
// and whose values are expirations. Any other text fails as a whole.
anvil::Result<Expirator, ExpiratorReadError> expirator_from_json(std::string_view text);

// One expiration: an object with the single key "WriteBack" or "Action".
anvil::Result<Expiration, JsonShapeError> deserialize_expiration(JsonRef value);
// A write-back: "lhs", "rhs" and "operator" in any order (other keys skipped), or the array of
// the three.
anvil::Result<ExpirationWriteBack, JsonShapeError> deserialize_expiration_write_back(JsonRef value);

}  // namespace t2
