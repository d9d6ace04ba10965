/*
 * Implements the expiration queue. Slots own each entry's payload and its deadline as given, while
 * a radix heap of (due time, slot) records decides when entries come out. expirator_insert takes a
 * slot, reusing freed ones first, and files it into the heap. expire_due drains bucket 0 and, when
 * it is empty, pulls down the lowest filled bucket by moving the base `last_` to that bucket's
 * minimum and refiling. Draining frees slots and either returns actions or applies write-backs to
 * the facts; rebase handles a due time below the base.
 */
#include "t2/database/expirator.hpp"

#include <algorithm>
#include <bit>
#include <iterator>
#include <limits>

#include "anvil/util/fatal.hpp"
#include "t2/diagnostics/log.hpp"

namespace t2 {

namespace {

// Adds or subtracts in 32-bit floats on the fact's float value (0 when it holds none).
void apply_arithmetic(FactMap& facts, const ExpirationWriteBack& write) {
    // Only F32 and I64 right-hand values can be applied; an I64 is converted to float, so values
    // beyond 2^24 may lose precision.
    float rhs;
    if (const float* f = write.rhs.if_f32()) {
        rhs = *f;
    } else if (const int64_t* i = write.rhs.if_i64()) {
        rhs = float(*i);
    } else {
        log_warn(database_log(), "cannot {} the {} value of a saved write-back to fact `{}`; it keeps its value",
                                 write.op == WriteOperator::Add ? "add" : "subtract",
                                 world_fact_kind_name(write.rhs.kind()), write.lhs);
        return;
    }
    const WorldFact* current = facts.get(write.lhs);
    // A missing fact, or one of another kind, counts as 0, and the result is stored as an F32 that
    // replaces the old kind: an I64 fact 5 plus 2 becomes F32 2.
    float value = current && current->if_f32() ? *current->if_f32() : 0.0f;
    value = write.op == WriteOperator::Add ? value + rhs : value - rhs;
    facts.insert(std::string_view(write.lhs), WorldFact::f32(value));
}

}  // namespace

bool same_expiration(const Expiration& a, const Expiration& b) {
    // Checking the indices first makes the std::get on b valid.
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<ExpirationWriteBack>(&a)) {
        const auto& y = std::get<ExpirationWriteBack>(b);
        return x->lhs == y.lhs && x->op == y.op && same_world_fact(x->rhs, y.rhs);
    }
    return std::get<Action>(a) == std::get<Action>(b);
}

// bucket_min_ is a plain array, so it must be filled here; kNeverDue marks a bucket with nothing
// in it.
Expirator::Expirator() { std::fill(std::begin(bucket_min_), std::end(bucket_min_), kNeverDue); }

void Expirator::file(Pending pending) {
    if (pending.due == last_) {
        buckets_[0].push_back(pending);
        return;
    }
    // Requires due >= last_. Example: last_ 8 (1000b), due 13 (1101b): xor 0101b has 61 leading
    // zeros, so bucket 3 and filled bit 2. Bucket 0 keeps no minimum and no filled bit, since its
    // entries all equal last_.
    size_t bucket = 64 - size_t(std::countl_zero(pending.due ^ last_));
    buckets_[bucket].push_back(pending);
    bucket_min_[bucket] = std::min(bucket_min_[bucket], pending.due);
    filled_ |= uint64_t(1) << (bucket - 1);
}

void Expirator::rebase(uint64_t last) {
    // Gathered and refiled in bucket order, so entries of one due time keep their relative order.
    scratch_.clear();
    for (size_t i = 0; i < kBuckets; ++i) {
        scratch_.insert(scratch_.end(), buckets_[i].begin(), buckets_[i].end());
        buckets_[i].clear();
        bucket_min_[i] = kNeverDue;
    }
    filled_ = 0;
    last_ = last;
    for (const Pending& p : scratch_) file(p);
    scratch_.clear();
}

// An entry whose deadline has passed is filed at the current time, so it falls due at the next
// `expire_due`, but its slot keeps the deadline as given: the listing and the saved text show it.
void expirator_insert(Expirator& expirator, uint64_t deadline, Expiration expiration) {
    // An overdue entry is raised to the current time, so it comes out at the next expire_due.
    const uint64_t due = std::max(deadline, expirator.current_time_);
    uint32_t slot;
    if (!expirator.free_slots_.empty()) {
        slot = expirator.free_slots_.back();
        expirator.free_slots_.pop_back();
    } else {
        // Slot numbers are stored as uint32_t, so the slot count is capped there.
        if (expirator.slots_.size() >= std::numeric_limits<uint32_t>::max())
            anvil::fatal("the expiration queue holds 4294967295 entries");
        slot = uint32_t(expirator.slots_.size());
        expirator.slots_.emplace_back();
    }
    Expirator::Slot& s = expirator.slots_[slot];
    // The slot keeps the deadline as given, not the raised due time.
    s.due = deadline;
    s.expiration = std::move(expiration);
    s.occupied = true;
    // This can happen after expire_due was called with an earlier `now` than before; the heap
    // needs every filed time at or above last_, so the base is lowered first.
    if (due < expirator.last_) expirator.rebase(due);
    expirator.file({due, slot});
    ++expirator.size_;
}

std::vector<Action> expire_due(Expirator& expirator, uint64_t now, FactMap& facts) {
    std::vector<Action> due_actions;
    expire_due(expirator, now, facts, due_actions);
    return due_actions;
}

void expire_due(Expirator& expirator, uint64_t now, FactMap& facts, std::vector<Action>& due_actions) {
    Expirator& q = expirator;
    for (;;) {
        std::vector<Expirator::Pending>& ready = q.buckets_[0];
        if (!ready.empty()) {
            // Everything here is due at `last_`, the earliest pending time, in insertion order.
            if (q.last_ > now) break;
            for (const Expirator::Pending& pending : ready) {
                Expirator::Slot& s = q.slots_[pending.slot];
                s.occupied = false;
                q.free_slots_.push_back(pending.slot);
                --q.size_;
                // The payload is moved out; the slot keeps the emptied value until it is reused.
                if (auto* action = std::get_if<Action>(&s.expiration)) {
                    due_actions.push_back(std::move(*action));
                    continue;
                }
                auto& write = std::get<ExpirationWriteBack>(s.expiration);
                // Set moves name and value into the facts; the slot is already marked free, so the
                // emptied write-back is not read again.
                if (write.op == WriteOperator::Set) facts.insert(std::move(write.lhs), std::move(write.rhs));
                else apply_arithmetic(facts, write);
            }
            ready.clear();
            continue;
        }
        // Bucket 0 is empty; with no filled bucket the queue holds nothing.
        if (q.filled_ == 0) break;
        // The lowest filled bucket holds the earliest times. Example: last_ 0, entries due 5 and
        // 7, both in bucket 3; with now 10, last_ becomes 5, 5 refiles to bucket 0 and 7 (xor 2)
        // to bucket 2, which the next pass pulls down the same way.
        size_t bucket = size_t(std::countr_zero(q.filled_)) + 1;
        uint64_t earliest = q.bucket_min_[bucket];
        // A bucket whose minimum is kNeverDue holds only such entries, so they are never pulled
        // down and stay queued.
        if (earliest > now || earliest == kNeverDue) break;
        // The earliest entries become due at the new base; the rest of the bucket moves down.
        q.last_ = earliest;
        // Swapping with the empty scratch_ empties the bucket and reuses both buffers; each
        // refiled entry lands in bucket 0 or a lower bucket, not in the one being read.
        std::swap(q.scratch_, q.buckets_[bucket]);
        q.bucket_min_[bucket] = kNeverDue;
        q.filled_ &= ~(uint64_t(1) << (bucket - 1));
        for (const Expirator::Pending& p : q.scratch_) q.file(p);
        q.scratch_.clear();
    }
    // Set even when nothing fell due, and even when `now` is earlier than before.
    q.current_time_ = now;
}

std::vector<Expirator::Entry> expirator_entries(const Expirator& expirator) {
    std::vector<Expirator::Entry> entries;
    entries.reserve(expirator.size());
    expirator.for_each_entry([&](uint64_t due, const Expiration& e) { entries.push_back({due, e}); });
    return entries;
}

// Slots are dropped too, so slot numbers start again at 0; the base returns to 0 with the clock.
void expirator_clear(Expirator& expirator) {
    expirator.slots_.clear();
    expirator.free_slots_.clear();
    for (size_t i = 0; i < Expirator::kBuckets; ++i) {
        expirator.buckets_[i].clear();
        expirator.bucket_min_[i] = kNeverDue;
    }
    expirator.filled_ = 0;
    expirator.last_ = 0;
    expirator.size_ = 0;
    expirator.current_time_ = 0;
}

}  // namespace t2
