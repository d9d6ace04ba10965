#include <gtest/gtest.h>

#include <random>
#include <unordered_set>
#include <vector>

#include "anvil/gc/arena.hpp"
#include "anvil/gc/dynamic_roots.hpp"

using namespace anvil::gc;

namespace {

std::unordered_set<const Cell*>* g_alive = nullptr;

// A cell with any number of outgoing references; records its own lifetime in g_alive.
class Node final : public Cell {
public:
    Node() { if (g_alive) g_alive->insert(this); }
    ~Node() override { if (g_alive) g_alive->erase(this); }
    void trace(Tracer& t) const override {
        for (const Node* n : edges) t.mark(n);
    }
    void add(Arena& arena, Node* n) {
        arena.write_barrier(this);
        edges.push_back(n);
    }
    std::vector<Node*> edges;
    // The last walk of the test's own graph search that reached this cell.
    mutable uint64_t walk = 0;
};

class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_alive = &alive;
        arena = std::make_unique<Arena>();
        arena->set_stress(false);
        root = arena->make<Node>();
        arena->set_root(root);
    }
    void TearDown() override {
        arena.reset();
        EXPECT_TRUE(alive.empty());
        g_alive = nullptr;
    }

    // Every cell reachable from the root, each once. Marks cells instead of keeping a set: the
    // randomised tests search the graph thousands of times, and set lookups were most of their time.
    std::vector<Node*> reachable() const {
        const uint64_t walk = ++walks_;
        root->walk = walk;
        std::vector<Node*> seen{root};
        for (size_t i = 0; i < seen.size(); ++i)
            for (Node* e : seen[i]->edges)
                if (e->walk != walk) {
                    e->walk = walk;
                    seen.push_back(e);
                }
        return seen;
    }
    void expect_reachable_alive() const {
        for (const Node* n : reachable()) ASSERT_TRUE(alive.count(n)) << "reachable cell was freed";
    }

    std::unordered_set<const Cell*> alive;
    mutable uint64_t walks_ = 0;
    std::unique_ptr<Arena> arena;
    Node* root = nullptr;
};

}  // namespace

TEST_F(ArenaTest, FullCollectionFreesUnreachableCyclesAndKeepsReachable) {
    Node* kept = arena->make<Node>();
    root->add(*arena, kept);
    Node* a = arena->make<Node>();
    Node* b = arena->make<Node>();
    a->add(*arena, b);
    b->add(*arena, a);  // a cycle nothing refers to
    arena->collect_all();
    EXPECT_EQ(alive.size(), 2u);
    EXPECT_TRUE(alive.count(root));
    EXPECT_TRUE(alive.count(kept));
    EXPECT_EQ(arena->metrics().live_cells, 2u);
}

TEST_F(ArenaTest, RootedCellsSurviveAnyNumberOfCollections) {
    Node* orphan = arena->make<Node>();
    Node* child = arena->make<Node>();
    orphan->add(*arena, child);
    auto handle = arena->roots().stash(orphan);
    for (int i = 0; i < 5; ++i) {
        arena->collect_all();
        arena->make<Node>();  // garbage
        arena->collect_step();
    }
    EXPECT_EQ(arena->roots().fetch(handle), orphan);
    EXPECT_TRUE(alive.count(orphan));
    EXPECT_TRUE(alive.count(child));

    auto copy = handle;
    handle = {};
    arena->collect_all();
    EXPECT_TRUE(alive.count(orphan)) << "a copy of the handle still roots it";
    copy = {};
    arena->collect_all();
    EXPECT_FALSE(alive.count(orphan));
    EXPECT_EQ(arena->roots().live_count(), 0u);
}

TEST_F(ArenaTest, HandleOfAnotherRootSetStops) {
    Arena other;
    auto handle = other.roots().stash(other.make<Node>());
    EXPECT_DEATH((void)arena->roots().fetch(handle), "mismatched root set");
}

TEST_F(ArenaTest, WeakUpgradeFailsForFreedAndDoomedCells) {
    Node* held = arena->make<Node>();
    root->add(*arena, held);
    Node* dropped = arena->make<Node>();
    Weak<Node> w_held = arena->downgrade(held);
    Weak<Node> w_dropped = arena->downgrade(dropped);
    EXPECT_EQ(arena->upgrade(w_dropped), dropped);

    // Drive a cycle to the start of its sweep: `dropped` is unreached and about to be freed.
    arena->metrics().pacing.sleep_factor = 0.0;
    arena->collect_all();
    EXPECT_EQ(arena->upgrade(w_held), held);
    EXPECT_EQ(arena->upgrade(w_dropped), nullptr);

    // Keep a batch alive through a full collection, then drop it without allocating, so the
    // next cycle starts from artificial debt alone and advances in small steps. Newer cells are
    // swept first, so the sweep reaches `doomed` only after many steps.
    Node* doomed = arena->make<Node>();
    root->add(*arena, doomed);
    for (int i = 0; i < 1000; ++i) root->add(*arena, arena->make<Node>());
    arena->collect_all();
    arena->write_barrier(root);
    root->edges.resize(1);  // keeps `held`
    Weak<Node> w_doomed = arena->downgrade(doomed);
    for (int i = 0; i < 100000 && arena->phase() != Phase::Sweep; ++i) {
        arena->metrics().artificial_debt = 1.0;
        arena->collect_step();
    }
    ASSERT_EQ(arena->phase(), Phase::Sweep);
    EXPECT_TRUE(arena->is_doomed(doomed));
    EXPECT_EQ(arena->upgrade(w_doomed), nullptr);
    EXPECT_EQ(arena->upgrade(w_held), held);
    // A cell made during the sweep is not doomed.
    Node* fresh = arena->make<Node>();
    EXPECT_FALSE(arena->is_doomed(fresh));
    EXPECT_EQ(arena->upgrade(arena->downgrade(fresh)), fresh);
    EXPECT_TRUE(Weak<Node>().is_null());
}

TEST_F(ArenaTest, IncrementalStepsInterleavedWithMutationFreeNothingReachable) {
    std::mt19937_64 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        // A burst of mutation: new cells linked from reachable ones, edges moved and dropped.
        std::vector<Node*> nodes = reachable();
        for (int m = 0; m < 4; ++m) {
            Node* from = nodes[rng() % nodes.size()];
            switch (rng() % 4) {
                case 0: {
                    Node* fresh = arena->make<Node>();
                    if (rng() % 2) fresh->add(*arena, nodes[rng() % nodes.size()]);
                    from->add(*arena, fresh);
                    nodes.push_back(fresh);
                    break;
                }
                case 1:  // a reachable, possibly white, cell stored into a possibly black one
                    from->add(*arena, nodes[rng() % nodes.size()]);
                    break;
                case 2:
                    if (!from->edges.empty()) {
                        arena->write_barrier(from);
                        from->edges.erase(from->edges.begin() + long(rng() % from->edges.size()));
                    }
                    break;
                case 3:  // move an edge: read it from one cell, drop it there, store it elsewhere
                    if (!from->edges.empty()) {
                        Node* moved = from->edges.back();
                        arena->write_barrier(from);
                        from->edges.pop_back();
                        Node* to = nodes[rng() % nodes.size()];
                        to->add(*arena, moved);
                    }
                    break;
            }
        }
        if (root->edges.size() > 40) {
            arena->write_barrier(root);
            root->edges.erase(root->edges.begin(), root->edges.begin() + 20);
        }
        arena->metrics().artificial_debt = double(rng() % 400);
        arena->collect_step();
        expect_reachable_alive();
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(arena->metrics().cycles_completed, 10u);
    arena->collect_all();
    EXPECT_EQ(alive.size(), reachable().size()) << "after a full collection only reachable cells remain";
}

TEST_F(ArenaTest, PacingStartsACycleAfterMinSleepBytes) {
    arena->metrics().pacing.sleep_factor = 0.0;
    arena->metrics().pacing.min_sleep = 4096;
    arena->collect_all();
    uint64_t cycles = arena->metrics().cycles_completed;
    // Allocate garbage in small batches with a step after each; collection must keep pace.
    for (int i = 0; i < 20000; ++i) {
        arena->make<Node>();
        if (i % 16 == 0) arena->collect_step();
    }
    EXPECT_GT(arena->metrics().cycles_completed, cycles + 5);
    EXPECT_LT(arena->metrics().live_cells, 4000u) << "collection fell behind allocation";
}

TEST_F(ArenaTest, StressSwitchMakesEveryStepAFullCollection) {
    arena->set_stress(true);
    arena->make<Node>();
    arena->collect_step();
    EXPECT_EQ(alive.size(), 1u);
    EXPECT_EQ(arena->phase(), Phase::Sleep);
}

namespace anvil::gc {
// Reaches into the arena's weak slots to age them, as 2^31 reuses would.
struct ArenaTesting {
    static void age_vacant_weak_slot(Arena& arena, uint32_t index, uint32_t generation) {
        arena.weak_slots_.set_vacant_generation_for_testing(index, generation);
    }
    static size_t retired_weak_slots(const Arena& arena) { return arena.weak_slots_.retired_count(); }
};
}  // namespace anvil::gc

TEST_F(ArenaTest, SaturatedWeakSlotIsRetiredNotFatal) {
    Node* first = arena->make<Node>();
    Weak<Node> w_first = arena->downgrade(first);
    arena->collect_all();  // frees `first`; its weak slot 0 is vacant
    EXPECT_EQ(arena->upgrade(w_first), nullptr);

    // Slot 0 has been reused as often as its generation allows: the next use is its last.
    ArenaTesting::age_vacant_weak_slot(*arena, 0, UINT32_MAX - 1);
    Node* last = arena->make<Node>();
    Weak<Node> w_last = arena->downgrade(last);
    EXPECT_EQ(arena->upgrade(w_last), last);
    arena->collect_all();
    EXPECT_EQ(ArenaTesting::retired_weak_slots(*arena), 1u);
    EXPECT_EQ(arena->upgrade(w_last), nullptr);
    EXPECT_EQ(arena->upgrade(w_first), nullptr);
    EXPECT_EQ(arena->upgrade(Weak<Node>()), nullptr);

    // New weak references take fresh slots and work as before.
    Node* next = arena->make<Node>();
    root->add(*arena, next);
    Weak<Node> w_next = arena->downgrade(next);
    arena->collect_all();
    EXPECT_EQ(arena->upgrade(w_next), next);
    EXPECT_EQ(arena->upgrade(w_last), nullptr);
}

TEST_F(ArenaTest, IncrementalStressLeavesACycleInProgressAtEverySafePoint) {
    arena->set_stress_mode(StressMode::Incremental);
    Node* kept = arena->make<Node>();
    root->add(*arena, kept);
    arena->make<Node>();  // garbage
    arena->collect_step();
    EXPECT_EQ(arena->phase(), Phase::Propagate);
    EXPECT_EQ(root->color(), Color::Black) << "marking stops with everything reachable black";
    EXPECT_EQ(kept->color(), Color::Black);
    arena->collect_step();
    EXPECT_EQ(arena->phase(), Phase::Sweep) << "the next stop is in the middle of the sweep";
    for (int i = 0; i < 4; ++i) arena->collect_step();
    EXPECT_EQ(alive.size(), 2u) << "cycles still complete, two steps each";
    EXPECT_GE(arena->metrics().cycles_completed, 2u);
}

TEST_F(ArenaTest, IncrementalStressWithRandomMutationKeepsTheInvariants) {
    arena->set_stress_mode(StressMode::Incremental);
    std::mt19937_64 rng(777);
    for (int round = 0; round < 400; ++round) {
        std::vector<Node*> nodes = reachable();
        for (int m = 0; m < 6; ++m) {
            Node* from = nodes[rng() % nodes.size()];
            if (rng() % 3 == 0 && !from->edges.empty()) {
                arena->write_barrier(from);
                from->edges.pop_back();
            } else {
                Node* to = rng() % 2 ? arena->make<Node>() : nodes[rng() % nodes.size()];
                from->add(*arena, to);
                nodes.push_back(to);
            }
        }
        arena->collect_step();  // verifies the heap before and after
        expect_reachable_alive();
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(arena->metrics().cycles_completed, 100u);
}

#ifdef ANVIL_HEAP_VERIFY
TEST_F(ArenaTest, VerifierCatchesAStoreWithoutTheWriteBarrier) {
    arena->set_stress_mode(StressMode::Incremental);
    arena->collect_step();  // marking done: the root is black
    ASSERT_EQ(root->color(), Color::Black);
    Node* fresh = arena->make<Node>();
    root->edges.push_back(fresh);  // no barrier
    EXPECT_DEATH(arena->verify(), "heap verifier: .*Node at 0x[0-9a-f]+ is black but refers to white .*Node at "
                                  "0x[0-9a-f]+, which is on no grey list");
    root->add(*arena, arena->make<Node>());  // with the barrier: the root is grey again
    arena->verify();
}

TEST_F(ArenaTest, VerifierCatchesAReferenceToACellTheSweepFrees) {
    Node* old = arena->make<Node>();  // oldest: swept last
    for (int i = 0; i < 50; ++i) root->add(*arena, arena->make<Node>());
    arena->set_stress_mode(StressMode::Incremental);
    arena->collect_step();
    arena->collect_step();
    ASSERT_EQ(arena->phase(), Phase::Sweep);
    ASSERT_TRUE(arena->is_doomed(old));
    root->add(*arena, old);  // resurrected, as a weak table that ignored `is_doomed` would
    EXPECT_DEATH(arena->verify(), "survives the sweep but refers to .*Node at 0x[0-9a-f]+, which the sweep frees");
    arena->write_barrier(root);
    root->edges.pop_back();
}
#endif
