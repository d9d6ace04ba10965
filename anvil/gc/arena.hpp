#pragma once
// The collected arena behind the script heap: a precise, incremental, tri-colour mark and sweep
// collector paced by allocation debt.
//
// Collection runs only in `collect_step` / `collect_all`, which the owner calls between
// mutations, never inside one: a raw cell pointer held during one mutation stays valid. Anything
// kept across a safe point must be reachable from the root or held by a `DynamicRoot`. That holds
// for the length of a script call too: the dispatch loop and native code keep raw cell pointers
// (operands, register windows, borrowed payloads) for as long as one mutation runs, and rooting
// them or stopping at precise safe points inside calls would cost every instruction and every
// builtin. A call that builds garbage grows the heap until it returns; the heap ceiling bounds it.
//
// A cycle goes Sleep → Propagate → Sweep → Sleep. Propagate traces grey cells until none is left,
// then traces the root and every cell the barrier greyed again in one atomic step. Sweep frees the
// unreached cells; survivors take the other white, so the two whites alternate and a cell made
// during a sweep is never mistaken for garbage. The write barrier is backward: a black cell that
// gains a reference turns grey again, so one barrier call covers any number of stores into the
// same cell during a mutation.

#include <cstddef>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "anvil/gc/cell.hpp"
#include "anvil/util/id_map.hpp"

namespace anvil::gc {

// How collection work is paced. Work is charged per byte of the cells it touches; a cycle starts
// after `max(min_sleep, sleep_factor * bytes kept by the last cycle)` bytes have been allocated.
struct Pacing {
    double sleep_factor = 0.5;
    uint64_t min_sleep = 4096;
    double mark_factor = 0.1;
    double trace_factor = 0.4;
    double keep_factor = 0.05;
    double drop_factor = 0.2;
    double free_factor = 0.3;
};

struct Metrics {
    Pacing pacing;
    // Extra debt in bytes the owner may add before a step to make it do more work.
    double artificial_debt = 0.0;

    uint64_t total_allocated_bytes = 0;  // ever allocated
    uint64_t live_bytes = 0;             // allocated and not yet freed
    uint64_t live_cells = 0;
    uint64_t external_bytes = 0;         // outside memory that cells report holding
    uint64_t cycles_completed = 0;
    uint64_t last_step_nanos = 0;
    double last_step_work = 0.0;
    uint64_t last_cycle_freed_cells = 0;
};

enum class Phase : uint8_t { Sleep, Propagate, Sweep };

// Test modes for the collector, chosen by `ANVIL_GC_STRESS` ("1": full, "incremental").
//  - Full: every step is a complete collection, so every unrooted cell dies at the next safe point.
//  - Incremental: every step leaves a cycle half done, so the code that runs until the next safe
//    point meets it. Steps alternate between two stops: the end of marking, with every reachable
//    cell black, so a store without its write barrier is caught; and the middle of the sweep, with
//    dead cells still present, so a weak or interned reference to one is caught. The heap is
//    verified before and after every step.
enum class StressMode : uint8_t { Off, Full, Incremental };

class Tracer {
public:
    void mark(const Cell* cell) {
        if (cell && (uint8_t(cell->color_) == white_)) grey(const_cast<Cell*>(cell));
    }

private:
    friend class Arena;
    explicit Tracer(Arena& arena) : arena_(arena) {}
    void grey(Cell* cell);

    Arena& arena_;
    uint8_t white_ = 0;
    // Set while the verifier traces a cell: a reference of colour `white_` is then a broken
    // invariant, reported instead of marked.
    const Cell* verifying_ = nullptr;
};

// A weak reference to a cell: it keeps nothing alive, and upgrading fails once the cell is freed
// or while the running sweep is about to free it.
template <class T>
class Weak {
public:
    Weak() = default;
    bool is_null() const { return id_.generation == 0; }

private:
    friend class Arena;
    explicit Weak(util::Id id) : id_(id) {}
    util::Id id_{0, 0};
};

class RootEntry;
class DynamicRootSet;

class Arena {
public:
    Arena();
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Allocates a new cell. It starts unreached: the caller must make it reachable (store it into
    // a traced place, with the write barrier) before the next safe point.
    template <class T, class... A>
    T* make(A&&... args) {
        T* cell = new T(std::forward<A>(args)...);
        link(cell, sizeof(T));
        return cell;
    }

    // The same for a cell with `bytes` more of its own right behind it, in the same allocation
    // (`T` places them with `operator new(size_t, TrailingBytes)`); they count as the cell's size.
    template <class T, class... A>
    T* make_with_trailing(size_t bytes, A&&... args) {
        T* cell = new (TrailingBytes{bytes}) T(std::forward<A>(args)...);
        link(cell, sizeof(T) + bytes);
        return cell;
    }

    // Must be applied to `cell` before a reference to another cell is stored into it.
    void write_barrier(const Cell* cell) {
        if (cell->color_ == Color::Black && phase_ == Phase::Propagate) regrey(const_cast<Cell*>(cell));
    }

    // The root cell; traced at the start of every cycle and again at its end.
    void set_root(Cell* root) { root_ = root; }
    Cell* root() const { return root_; }

    // Outside memory (buffers, tables) held by cells; counts as allocation for pacing.
    void add_external(size_t bytes);
    void remove_external(size_t bytes);

    // The ceiling on the heap's size: live cell bytes plus external bytes. Nothing is collected
    // during a script call, so a call that builds garbage grows the heap until it returns; the
    // ceiling turns that into a script error before the process runs out of memory. Every
    // allocation compares the size with it and raises `over_limit`, which the VM checks after
    // the operations that allocate and reports as an error of the running call.
    static constexpr uint64_t kDefaultHeapLimit = uint64_t(4) << 30;
    void set_heap_limit(uint64_t bytes);
    uint64_t heap_limit() const { return limit_; }
    uint64_t heap_size() const { return metrics_.live_bytes + metrics_.external_bytes; }
    // True while the heap is past the ceiling (past the headroom, once an error was reported).
    bool over_limit() const { return over_limit_; }
    // Whether `bytes` more would put the heap past the ceiling: checked before one large
    // allocation, so that it is refused instead of made.
    bool would_exceed(uint64_t bytes) const {
        uint64_t size = heap_size();
        return size > effective_limit_ || bytes > effective_limit_ - size;
    }
    // Called once the error was raised in the running call: until a collection brings the heap
    // back under the ceiling, an eighth of the ceiling more is allowed, so that the script can
    // handle the error.
    void limit_reported();

    // One incremental step: as much work as the debt asks for, or what the stress mode asks for.
    void collect_step();
    // Finishes the running cycle, then runs one complete cycle: every cell unreachable at the
    // call is freed.
    void collect_all();

    template <class T>
    Weak<T> downgrade(const T* cell) { return Weak<T>(weak_slot(cell)); }
    template <class T>
    T* upgrade(Weak<T> weak) const { return static_cast<T*>(upgrade_cell(weak.id_)); }

    // True when the running sweep is about to free `cell`.
    bool is_doomed(const Cell* cell) const {
        return phase_ == Phase::Sweep && uint8_t(cell->color_) == dead_white_;
    }

    Phase phase() const { return phase_; }
    const Metrics& metrics() const { return metrics_; }
    Metrics& metrics() { return metrics_; }
    StressMode stress_mode() const { return stress_; }
    void set_stress_mode(StressMode mode) { stress_ = mode; }
    bool stress() const { return stress_ != StressMode::Off; }
    // On: full collections at every step; off: steps paced by debt.
    void set_stress(bool on) { stress_ = on ? StressMode::Full : StressMode::Off; }

    // Checks the collector's invariants over the whole heap and stops the program, naming the
    // cells, when one is broken: while marking, no black cell refers to a white one (a black cell
    // that gained references is grey again, on the list traced at the end of marking); while
    // sweeping, no cell that survives refers to one the sweep is about to free, and neither does
    // the root or a dynamic root. Costs a walk over every cell; a no-op unless the build has
    // `ANVIL_HEAP_VERIFY` (debug and sanitizer builds).
    void verify() const;

    // The arena's dynamic root set, traced with the root.
    DynamicRootSet& roots() { return *roots_; }

private:
    friend class Tracer;
    friend struct ArenaTesting;  // defined by the collector's tests

    void link(Cell* cell, size_t size);
    void regrey(Cell* cell);
    void start_cycle();
    // Runs the cycle until `budget` work is done or the cycle ends; returns the work done.
    double run(double budget);
    double propagate(double budget);
    double atomic();
    double sweep(double budget);
    void finish_cycle();
    void stress_step();
    void free_cell(Cell* cell);
    util::Id weak_slot(const Cell* cell);
    Cell* upgrade_cell(util::Id id) const;

    Cell* root_ = nullptr;
    Cell* cells_ = nullptr;  // every live cell, newest first
    Phase phase_ = Phase::Sleep;
    uint8_t white_ = 0;       // colour of unreached cells in the coming or running mark
    uint8_t dead_white_ = 1;  // colour of unreached cells during a sweep
    std::vector<Cell*> grey_;
    std::vector<Cell*> grey_again_;  // black cells that gained references; traced atomically
    // Link that points at the next cell to sweep. Cells made during the sweep are put in front of
    // the list, behind the sweep, which never sees them.
    Cell** sweep_prev_ = nullptr;

    double debt_ = 0.0;              // allocation since wake-up minus work done
    double sleep_remaining_ = 0.0;   // bytes to allocate before the next cycle starts
    uint64_t cycle_kept_bytes_ = 0;
    uint64_t cycle_freed_cells_ = 0;

    void update_over_limit() { over_limit_ = heap_size() > effective_limit_; }

    Metrics metrics_;
    uint64_t limit_ = kDefaultHeapLimit;
    uint64_t effective_limit_ = kDefaultHeapLimit;  // the ceiling, plus the headroom once reported
    bool over_limit_ = false;
    util::IdMap<Cell*> weak_slots_;
    std::unordered_map<const Cell*, util::Id> weak_index_;

    DynamicRootSet* roots_;
    StressMode stress_ = StressMode::Off;
    Tracer tracer_{*this};
};

}  // namespace anvil::gc
