/*
 * Keeps a timed queue of expirations: actions handed back to the caller, or write-backs applied to
 * a FactMap. Entries live in reusable slots, and a binary heap of (due, sequence, slot) orders
 * them so the earliest due time comes first, with insertion order breaking ties.
 * `expirator_insert` moves past due times up to the queue's current time; `expire_due` pops every
 * entry due by `now`, applies each write-back at once, returns the actions in pop order and then
 * sets the current time to `now`. `expirator_clear` resets slots, heap, sequence counter and clock
 * together.
 */
#include "t2/expirator.hpp"

#include <algorithm>
#include <limits>

#include "anvil/util/fatal.hpp"
#include "t2/log.hpp"

namespace t2 {

namespace {

// Orders the heap so that its front is the earliest due time, then the earliest insertion.
struct LaterFirst {
    template <class P>
    bool operator()(const P& a, const P& b) const {
        // Reversed comparisons turn the std heap functions' max-heap into a min-heap, so
        // `heap_.front()` is the next entry to fire.
        return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
    }
};

// Adds or subtracts in 32-bit floats on the fact's float value (0 when it holds none).
void apply_arithmetic(FactMap& facts, const ExpirationWriteBack& write) {
    float rhs;
    if (const float* f = write.rhs.if_f32()) {
        rhs = *f;
    } else if (const int64_t* i = write.rhs.if_i64()) {
        // An I64 operand is converted to float, so very large integers lose precision.
        rhs = float(*i);
    } else {
        database_log().warn("cannot {} the {} value of a saved write-back to fact `{}`; it keeps its value",
                            write.op == WriteOperator::Add ? "add" : "subtract",
                            world_fact_kind_name(write.rhs.kind()), write.lhs);
        return;
    }
    const WorldFact* current = facts.get(write.lhs);
    // A fact holding anything other than F32, or no fact at all, starts from 0: with the fact at
    // I64 10 and Add of 3, the result is F32 3.0; with the fact at F32 2.5 and Add of I64 3, it is
    // 5.5.
    float value = current && current->if_f32() ? *current->if_f32() : 0.0f;
    value = write.op == WriteOperator::Add ? value + rhs : value - rhs;
    facts.insert(std::string_view(write.lhs), WorldFact::f32(value));
}

}  // namespace

bool same_expiration(const Expiration& a, const Expiration& b) {
    // Different variant alternatives never match; write-backs compare their right side through
    // `same_world_fact`, actions with `==`.
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<ExpirationWriteBack>(&a)) {
        const auto& y = std::get<ExpirationWriteBack>(b);
        return x->lhs == y.lhs && x->op == y.op && same_world_fact(x->rhs, y.rhs);
    }
    return std::get<Action>(a) == std::get<Action>(b);
}

void expirator_insert(Expirator& expirator, uint64_t due, Expiration expiration) {
    // With the current time at 100, a due time of 40 becomes 100, so the entry fires on the next
    // `expire_due` whose `now` is at least 100.
    due = std::max(due, expirator.current_time_);
    uint32_t slot;
    if (!expirator.free_slots_.empty()) {
        slot = expirator.free_slots_.back();
        expirator.free_slots_.pop_back();
    } else {
        // Slot indices are stored as uint32_t in heap entries, so the slot vector may not grow
        // past that range.
        if (expirator.slots_.size() >= std::numeric_limits<uint32_t>::max())
            anvil::fatal("the expiration queue holds 4294967295 entries");
        slot = uint32_t(expirator.slots_.size());
        expirator.slots_.emplace_back();
    }
    Expirator::Slot& s = expirator.slots_[slot];
    s.due = due;
    s.expiration = std::move(expiration);
    s.occupied = true;
    // The sequence number grows with every insert and only `expirator_clear` resets it, so equal
    // due times fire in insertion order.
    expirator.heap_.push_back({due, expirator.next_sequence_++, slot});
    std::push_heap(expirator.heap_.begin(), expirator.heap_.end(), LaterFirst{});
}

std::vector<Action> expire_due(Expirator& expirator, uint64_t now, FactMap& facts) {
    std::vector<Action> due_actions;
    auto& heap = expirator.heap_;
    // Popping stops at the first entry due at `kNeverDue`, so it and every entry after it stay
    // queued whatever `now` is.
    while (!heap.empty() && heap.front().due <= now && heap.front().due != kNeverDue) {
        std::pop_heap(heap.begin(), heap.end(), LaterFirst{});
        uint32_t slot = heap.back().slot;
        heap.pop_back();
        Expirator::Slot& s = expirator.slots_[slot];
        // The expiration is moved out and the slot reset and freed before it is applied, so the
        // slot is ready for reuse by a later insert.
        Expiration expiration = std::move(s.expiration);
        s.expiration = Expiration{};
        s.occupied = false;
        expirator.free_slots_.push_back(slot);

        if (auto* action = std::get_if<Action>(&expiration)) {
            due_actions.push_back(std::move(*action));
            continue;
        }
        auto& write = std::get<ExpirationWriteBack>(expiration);
        // Set stores the right side as it is, of any kind, replacing the fact; Add and Subtract go
        // through float arithmetic.
        if (write.op == WriteOperator::Set) facts.insert(std::move(write.lhs), std::move(write.rhs));
        else apply_arithmetic(facts, write);
    }
    expirator.current_time_ = now;
    return due_actions;
}

std::vector<Expirator::Entry> expirator_entries(const Expirator& expirator) {
    std::vector<Expirator::Entry> entries;
    // Entries are copied, so the returned list stays valid after the queue changes.
    entries.reserve(expirator.size());
    expirator.for_each_entry([&](uint64_t due, const Expiration& e) { entries.push_back({due, e}); });
    return entries;
}

void expirator_clear(Expirator& expirator) {
    expirator.slots_.clear();
    expirator.free_slots_.clear();
    expirator.heap_.clear();
    expirator.next_sequence_ = 0;
    expirator.current_time_ = 0;
}

}  // namespace t2
