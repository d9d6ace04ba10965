/*
 * Runs an incremental mark-and-sweep collector over an intrusive singly linked list of cells. New
 * cells and external memory either count down a sleep allowance or add to a work debt, and
 * collect_step pays that debt with bounded marking or sweeping as run moves through Sleep,
 * Propagate, the atomic step, Sweep and back to Sleep. Two alternating white values let the atomic
 * step flip which color is doomed, so cells allocated or kept during a sweep are not freed by it.
 * Weak references go through a slot table that has a per-cell index, and the dynamic roots are
 * weak_ptr entries traced when a cycle starts and again in the atomic step.
 */
#include "anvil/gc/arena.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <typeinfo>

#include "anvil/gc/dynamic_roots.hpp"

namespace anvil::gc {

namespace {
// Bit in flags_ set only for a cell with an entry in weak_index_, so free_cell and weak_slot look
// in the map only when it is set.
constexpr uint8_t kHasWeak = 1;
// Budget that loops comparing done < budget never reach.
constexpr double kUnlimited = std::numeric_limits<double>::infinity();

StressMode stress_from_env() {
    const char* v = std::getenv("ANVIL_GC_STRESS");
    // An unset or empty variable or "0" turns stress off, "incremental" selects Incremental, and
    // any other value selects Full.
    if (!v || !*v || std::string_view(v) == "0") return StressMode::Off;
    if (std::string_view(v) == "incremental") return StressMode::Incremental;
    return StressMode::Full;
}

// Demangled dynamic type plus address for verifier reports; if demangling fails the mangled name
// is used.
std::string cell_name(const Cell* cell) {
    const char* mangled = typeid(*cell).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : mangled;
    std::free(plain);
    char address[32];
    std::snprintf(address, sizeof address, " at %p", static_cast<const void*>(cell));
    return name + address;
}
}  // namespace

void Tracer::grey(Cell* cell) {
    // Every call made while verifying_ is set is fatal: the checker reached a cell from one that
    // is black or survives the sweep.
    if (verifying_) {
        const bool sweeping = arena_.phase_ == Phase::Sweep;
        fatal("heap verifier: " + cell_name(verifying_) +
              (sweeping ? " survives the sweep but refers to " : " is black but refers to white ") +
              cell_name(cell) + (sweeping ? ", which the sweep frees" : ", which is on no grey list"));
    }
    cell->color_ = Color::Grey;
    arena_.grey_.push_back(cell);
}

Arena::Arena() : roots_(new DynamicRootSet()), stress_(stress_from_env()) {
    // The first cycle starts only after min_sleep bytes have been allocated.
    sleep_remaining_ = double(metrics_.pacing.min_sleep);
}

Arena::~Arena() {
    Cell* cell = cells_;
    while (cell) {
        Cell* next = cell->next_;
        delete cell;
        cell = next;
    }
    delete roots_;
}

void Arena::link(Cell* cell, size_t size) {
    // The stored size saturates at UINT32_MAX, but the metrics and pacing use the full size.
    cell->alloc_size_ = uint32_t(std::min<size_t>(size, UINT32_MAX));
    // During a sweep white_ has already been flipped, so a cell linked then is not dead_white_ and
    // survives that sweep.
    cell->color_ = Color(white_);
    cell->next_ = cells_;
    cells_ = cell;
    metrics_.total_allocated_bytes += size;
    metrics_.live_bytes += size;
    metrics_.live_cells += 1;
    // While sleeping, bytes count down toward the next cycle; in any other phase they become debt
    // that collect_step works off.
    if (phase_ == Phase::Sleep) sleep_remaining_ -= double(size);
    else debt_ += double(size);
    if (heap_size() > effective_limit_) over_limit_ = true;
}

void Arena::add_external(size_t bytes) {
    metrics_.external_bytes += bytes;
    if (phase_ == Phase::Sleep) sleep_remaining_ -= double(bytes);
    else debt_ += double(bytes);
    if (heap_size() > effective_limit_) over_limit_ = true;
}

void Arena::remove_external(size_t bytes) {
    // Clamped so removing more than was recorded leaves zero instead of wrapping.
    metrics_.external_bytes -= std::min<uint64_t>(bytes, metrics_.external_bytes);
    if (over_limit_) update_over_limit();
}

void Arena::set_heap_limit(uint64_t bytes) {
    limit_ = effective_limit_ = bytes;
    update_over_limit();
}

void Arena::limit_reported() {
    // Adds one eighth of headroom, saturating at UINT64_MAX: a limit of 800 gives 900.
    // finish_cycle restores limit_ once the heap is back within it.
    const uint64_t headroom = limit_ / 8;
    effective_limit_ = limit_ > UINT64_MAX - headroom ? UINT64_MAX : limit_ + headroom;
    update_over_limit();
}

void Arena::regrey(Cell* cell) {
    cell->color_ = Color::Grey;
    // Cells regreyed by the barrier wait in grey_again_, which only atomic drains.
    grey_again_.push_back(cell);
}

void Arena::collect_step() {
    auto start = std::chrono::steady_clock::now();
    double work = 0.0;
    if (stress_ == StressMode::Full) {
        metrics_.artificial_debt = 0.0;
        collect_all();
    } else if (stress_ == StressMode::Incremental) {
        metrics_.artificial_debt = 0.0;
        stress_step();
    } else {
        // Artificial debt is clamped at zero and consumed in full on each step.
        double artificial = std::max(0.0, metrics_.artificial_debt);
        metrics_.artificial_debt = 0.0;
        if (phase_ == Phase::Sleep) {
            sleep_remaining_ -= artificial;
            if (sleep_remaining_ <= 0.0) {
                // An overdrawn allowance carries into the new cycle as debt: a remaining of -300
                // starts the cycle with a debt of 300.
                debt_ = -sleep_remaining_;
                start_cycle();
            }
        } else {
            debt_ += artificial;
        }
        if (phase_ != Phase::Sleep && debt_ > 0.0) {
            work = run(debt_);
            // Each cell costs at least 1 and the budget is checked before each cell, so work can
            // exceed debt_ and leave it negative, which acts as credit for the next step.
            debt_ -= work;
        }
    }
    metrics_.last_step_work = work;
    metrics_.last_step_nanos = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
}

void Arena::stress_step() {
    verify();
    switch (phase_) {
        case Phase::Sleep:
        case Phase::Sweep:
            // Finish what is left of the sweep, then mark everything reachable and stop before
            // the atomic phase.
            if (phase_ == Phase::Sweep) run(kUnlimited);
            start_cycle();
            propagate(kUnlimited);
            break;
        case Phase::Propagate: {
            // Finish marking, then sweep half of the cells (each call sweeps at least one).
            propagate(kUnlimited);
            atomic();
            for (uint64_t half = metrics_.live_cells / 2; phase_ == Phase::Sweep && half > 0; --half) sweep(0.5);
            break;
        }
    }
    verify();
}

// Checks exist only with ANVIL_HEAP_VERIFY. During Propagate every black cell is traced; during
// Sweep the root and every cell that is not dead white are traced.
void Arena::verify() const {
#ifdef ANVIL_HEAP_VERIFY
    Tracer checker(const_cast<Arena&>(*this));
    if (phase_ == Phase::Propagate) {
        checker.white_ = white_;
        for (const Cell* cell = cells_; cell; cell = cell->next_) {
            if (cell->color_ != Color::Black) continue;
            checker.verifying_ = cell;
            cell->trace(checker);
        }
    } else if (phase_ == Phase::Sweep) {
        // white_ has already been flipped here, so the doomed color is dead_white_.
        checker.white_ = dead_white_;
        if (root_) {
            if (uint8_t(root_->color_) == dead_white_) fatal("heap verifier: the root is about to be freed");
            checker.verifying_ = root_;  // names the dynamic roots' holder in a report
            roots_->trace(checker);
        }
        for (const Cell* cell = cells_; cell; cell = cell->next_) {
            if (uint8_t(cell->color_) == dead_white_) continue;
            checker.verifying_ = cell;
            cell->trace(checker);
        }
    }
#endif
}

void Arena::collect_all() {
    // An unfinished cycle is completed first, then a fresh cycle runs to the end, so cells that
    // became unreachable after the old cycle's marking are freed too.
    if (phase_ != Phase::Sleep) run(kUnlimited);
    start_cycle();
    run(kUnlimited);
}

void Arena::start_cycle() {
    phase_ = Phase::Propagate;
    tracer_.white_ = white_;
    cycle_kept_bytes_ = 0;
    cycle_freed_cells_ = 0;
    if (root_) tracer_.mark(root_);
    roots_->trace(tracer_);
}

double Arena::run(double budget) {
    double done = 0.0;
    while (phase_ != Phase::Sleep && done < budget) {
        if (phase_ == Phase::Propagate) {
            done += propagate(budget - done);
            // The atomic step runs as soon as the grey stack empties, even if the budget is used
            // up, because it always runs to completion.
            if (grey_.empty()) done += atomic();
        } else {
            done += sweep(budget - done);
        }
    }
    return done;
}

double Arena::propagate(double budget) {
    const Pacing& p = metrics_.pacing;
    double cost_per_byte = p.mark_factor + p.trace_factor;
    double done = 0.0;
    while (!grey_.empty() && done < budget) {
        Cell* cell = grey_.back();
        grey_.pop_back();
        cell->color_ = Color::Black;
        cell->trace(tracer_);
        // Cost is (mark_factor + trace_factor) * size + 1: with both factors at 0.5, a 64-byte
        // cell costs 65.
        done += cost_per_byte * double(cell->alloc_size_) + 1.0;
    }
    return done;
}

double Arena::atomic() {
    // The root and the dynamic roots may have changed since the cycle began, and barriered cells
    // gained references: trace them all again, in one go, before anything is freed.
    double done = 0.0;
    if (root_) {
        // A root that is already black is pushed straight back onto the grey stack so that its
        // current references are traced again.
        if (root_->color_ == Color::Black) {
            root_->color_ = Color::Grey;
            grey_.push_back(root_);
        } else {
            tracer_.mark(root_);
        }
    }
    roots_->trace(tracer_);
    // Repeats until both lists are empty, moving barriered cells onto the grey stack before each
    // pass.
    while (!grey_.empty() || !grey_again_.empty()) {
        for (Cell* cell : grey_again_) grey_.push_back(cell);
        grey_again_.clear();
        done += propagate(kUnlimited);
    }
    // After the flip, cells still carrying the old white are exactly the ones this cycle's sweep
    // frees.
    dead_white_ = white_;
    white_ ^= 1;
    tracer_.white_ = white_;
    sweep_prev_ = &cells_;
    phase_ = Phase::Sweep;
    return done;
}

double Arena::sweep(double budget) {
    const Pacing& p = metrics_.pacing;
    double done = 0.0;
    // sweep_prev_ points at the link that leads to the current cell, so a dead cell is unlinked
    // without walking the list again.
    while (*sweep_prev_ && done < budget) {
        Cell* cell = *sweep_prev_;
        double size = double(cell->alloc_size_);
        if (uint8_t(cell->color_) == dead_white_) {
            *sweep_prev_ = cell->next_;
            free_cell(cell);
            done += (p.drop_factor + p.free_factor) * size + 1.0;
        } else {
            // Survivors are repainted to the new white so the next cycle starts with them
            // unmarked.
            cell->color_ = Color(white_);
            cycle_kept_bytes_ += cell->alloc_size_;
            sweep_prev_ = &cell->next_;
            done += p.keep_factor * size + 1.0;
        }
    }
    if (!*sweep_prev_) finish_cycle();
    return done;
}

void Arena::finish_cycle() {
    phase_ = Phase::Sleep;
    sweep_prev_ = nullptr;
    debt_ = 0.0;
    metrics_.cycles_completed += 1;
    metrics_.last_cycle_freed_cells = cycle_freed_cells_;
    const Pacing& p = metrics_.pacing;
    double kept = double(cycle_kept_bytes_ + metrics_.external_bytes);
    // The next sleep is max(min_sleep, sleep_factor * kept): a factor of 2 and 10000 kept bytes
    // give 20000.
    sleep_remaining_ = std::max(double(p.min_sleep), p.sleep_factor * kept);
    if (heap_size() <= limit_) effective_limit_ = limit_;
    update_over_limit();
}

void Arena::free_cell(Cell* cell) {
    // The cell is finalized before its weak slot is released.
    cell->finalize(*this);
    if (cell->flags_ & kHasWeak) {
        auto it = weak_index_.find(cell);
        weak_slots_.release(it->second);
        weak_index_.erase(it);
    }
    metrics_.live_bytes -= cell->alloc_size_;
    metrics_.live_cells -= 1;
    cycle_freed_cells_ += 1;
    if (over_limit_) update_over_limit();
    delete cell;
}

util::Id Arena::weak_slot(const Cell* cell) {
    // Repeated calls for one cell return the same id.
    if (cell->flags_ & kHasWeak) return weak_index_.at(cell);
    util::Id id = weak_slots_.insert(const_cast<Cell*>(cell));
    weak_index_.emplace(cell, id);
    const_cast<Cell*>(cell)->flags_ |= kHasWeak;
    return id;
}

Cell* Arena::upgrade_cell(util::Id id) const {
    Cell* const* slot = weak_slots_.get(id);
    // A cell that the sweep in progress will free counts as gone even before it is deleted.
    if (!slot || is_doomed(*slot)) return nullptr;
    return *slot;
}

DynamicRootSet::~DynamicRootSet() {
    // Entries that are still held are detached from their cell and from this set, which is being
    // destroyed.
    for (auto& weak : entries_) {
        if (auto entry = weak.lock()) {
            entry->cell_ = nullptr;
            entry->set_ = nullptr;
        }
    }
}

size_t DynamicRootSet::live_count() const {
    size_t n = 0;
    for (const auto& weak : entries_) n += weak.expired() ? 0 : 1;
    return n;
}

void DynamicRootSet::prune() {
    std::erase_if(entries_, [](const std::weak_ptr<RootEntry>& w) { return w.expired(); });
    // The next prune threshold is twice the surviving count, and never below 64.
    prune_at_ = std::max<size_t>(64, entries_.size() * 2);
}

void DynamicRootSet::trace(Tracer& tracer) {
    // Expired entries are dropped on every trace before the live cells are marked.
    prune();
    for (auto& weak : entries_) {
        if (auto entry = weak.lock()) tracer.mark(entry->cell_);
    }
}

}  // namespace anvil::gc
