#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anvil/vm/context.hpp"
#include "anvil/vm/string.hpp"

using namespace anvil::vm;

class InternerTest : public ::testing::Test {
protected:
    Interpreter interp;
    Context& cx = interp.context();
};

TEST_F(InternerTest, SameTextSameCell) {
    String* a = intern_string(cx, "abc");
    EXPECT_EQ(intern_string(cx, "abc"), a);
    EXPECT_NE(intern_string(cx, "abd"), a);
    String* empty = intern_string(cx, "");
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_EQ(intern_string(cx, ""), empty);
    EXPECT_EQ(Value::new_string(cx, "abc").as_string(), a);
}

TEST_F(InternerTest, TextsOfEveryLengthClassInternApart) {
    // Lengths around the points where hashing switches how it reads bytes.
    std::vector<std::string> texts;
    for (size_t len : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 65, 200}) {
        std::string t(len, 'x');
        texts.push_back(t);
        if (len > 0) {
            t.back() = 'y';  // differs only in the last byte
            texts.push_back(t);
            if (len > 1) {
                t.back() = 'x';
                t.front() = 'y';  // differs only in the first byte
                texts.push_back(t);
            }
        }
    }
    std::vector<String*> cells;
    for (const std::string& t : texts) cells.push_back(intern_string(cx, t));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(cells[i]->view(), texts[i]);
        EXPECT_EQ(intern_string(cx, texts[i]), cells[i]);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(cells[i], cells[j]) << texts[i] << " vs " << texts[j];
    }
}

// Joining a string and a text finds the cell of the whole text, and the cell a join makes is the
// one the whole text finds: at every length through several hashing blocks and every place of the
// cut (the join goes on from the state the left string's hash kept).
TEST_F(InternerTest, JoinedPiecesAndTheWholeTextShareOneCell) {
    interp.arena().set_stress(false);
    std::vector<anvil::gc::DynamicRoot<String>> kept;
    auto keep = [&](String* s) {
        kept.push_back(cx.roots().stash(s));
        return s;
    };
    for (size_t len = 0; len <= 100; ++len) {
        std::string whole;
        for (size_t i = 0; i < len; ++i) whole += char('a' + (i * 7 + len) % 26);
        String* cell = keep(intern_string(cx, whole));
        for (size_t cut = 0; cut <= len; ++cut) {
            String* left = keep(intern_string(cx, whole.substr(0, cut)));
            ASSERT_EQ(intern_joined(cx, *left, std::string_view(whole).substr(cut)), cell)
                << "length " << len << ", cut at " << cut;
            String* right = keep(intern_string(cx, whole.substr(cut)));
            for (int twice = 0; twice < 2; ++twice)
                ASSERT_EQ(intern_joined(cx, *left, *right), cell) << "length " << len << ", cut at " << cut;
        }
        // Made by joins first (the text with one more byte, then with two), then found whole.
        String* joined = keep(intern_joined(cx, *cell, "!"));
        EXPECT_EQ(joined->view(), whole + "!");
        String* joined_twice = keep(intern_joined(cx, *joined, "?"));
        EXPECT_EQ(joined_twice->view(), whole + "!?");
        EXPECT_EQ(intern_string(cx, whole + "!"), joined) << "length " << len + 1;
        EXPECT_EQ(intern_string(cx, whole + "!?"), joined_twice) << "length " << len + 2;
        // A join that differs from a stored text only in its last byte is a text of its own.
        EXPECT_NE(intern_joined(cx, *cell, "?"), joined);
    }
}

// Joins of two cells while pieces die and come back as new cells (perhaps at the old addresses):
// every result holds exactly the two texts and is the one cell of its text, whether it was found
// through the cells it was made from, by comparing its text, or made anew.
TEST_F(InternerTest, JoinsOfTwoCellsAreTheTextsCellAcrossCollections) {
    const std::vector<std::string> texts = {"",     "a",    "ab", "abc",     "alpha ",           "beta",
                                            " ",    "beta ", "gamma delta", std::string(40, 'x'), std::string(41, 'x'),
                                            "alpha beta gamma delta epsilon zeta eta theta iota"};
    std::vector<anvil::gc::DynamicRoot<String>> kept;  // the first round's results live on
    uint32_t x = 12345;
    for (int round = 0; round < 6; ++round) {
        for (int k = 0; k < 200; ++k) {
            x = x * 1103515245u + 12345u;
            const std::string& ta = texts[(x >> 8) % texts.size()];
            const std::string& tb = texts[(x >> 20) % texts.size()];
            auto a = cx.roots().stash(intern_string(cx, ta));
            auto b = cx.roots().stash(intern_string(cx, tb));
            auto joined = cx.roots().stash(intern_joined(cx, *cx.roots().fetch(a), *cx.roots().fetch(b)));
            ASSERT_EQ(cx.roots().fetch(joined)->view(), ta + tb) << "round " << round << ", join " << k;
            ASSERT_EQ(intern_string(cx, ta + tb), cx.roots().fetch(joined)) << "round " << round << ", join " << k;
            String* chained = intern_joined(cx, *cx.roots().fetch(joined), *cx.roots().fetch(a));
            ASSERT_EQ(chained->view(), ta + tb + ta) << "round " << round << ", join " << k;
            if (round == 0) kept.push_back(std::move(joined));
        }
        interp.collect_all();  // the pieces die; their texts come back as new cells next round
    }
}

TEST_F(InternerTest, UnreferencedStringIsCollectedAndItsEntryRemoved) {
    intern_string(cx, "transient");
    EXPECT_TRUE(cx.interner().contains("transient"));
    uint64_t cells_before = interp.metrics().live_cells;
    interp.collect_all();
    EXPECT_FALSE(cx.interner().contains("transient"));
    EXPECT_LT(interp.metrics().live_cells, cells_before);
    String* again = intern_string(cx, "transient");
    EXPECT_EQ(again->view(), "transient");
    EXPECT_TRUE(cx.interner().contains("transient"));
}

TEST_F(InternerTest, RootedStringSurvivesAndStaysTheInternedCell) {
    String* s = intern_string(cx, "kept");
    auto root = cx.roots().stash(s);
    for (int i = 0; i < 3; ++i) interp.collect_all();
    EXPECT_EQ(intern_string(cx, "kept"), s);
    EXPECT_EQ(cx.roots().fetch(root), s);
}

TEST_F(InternerTest, ManyStringsChurnThroughCollections) {
    interp.arena().set_stress(false);
    auto keep = cx.roots().stash(intern_string(cx, "anchor"));
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 2000; ++i) intern_string(cx, "s" + std::to_string(round * 2000 + i));
        interp.collect_step();
    }
    interp.collect_all();
    EXPECT_EQ(cx.interner().size(), 1u);
    EXPECT_EQ(intern_string(cx, "anchor"), cx.roots().fetch(keep));
}

// Many temporaries interned across collections leave a table sized by the strings still alive,
// not by how many were ever interned: rebuilds follow the live count and a sparse table shrinks.
TEST_F(InternerTest, TableCapacityFollowsTheLiveStrings) {
    interp.arena().set_stress(false);
    std::vector<anvil::gc::DynamicRoot<String>> kept;
    for (int i = 0; i < 100; ++i) kept.push_back(cx.roots().stash(intern_string(cx, "kept " + std::to_string(i))));
    size_t peak = 0;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 5000; ++i) intern_string(cx, "t" + std::to_string(round * 5000 + i));
        peak = std::max(peak, cx.interner().capacity());
        interp.collect_all();
        // Live: the kept strings and the few the heap itself holds.
        EXPECT_LE(cx.interner().capacity(), 8 * std::max<size_t>(cx.interner().size(), 256)) << "round " << round;
    }
    EXPECT_LE(peak, 16384u) << "5,000 live temporaries at most need no bigger table";
    EXPECT_EQ(intern_string(cx, "kept 7"), cx.roots().fetch(kept[7]));
    kept.clear();
    interp.collect_all();
    EXPECT_EQ(cx.interner().capacity(), 256u);
    // Text bytes count as memory the heap holds while their string lives.
    uint64_t before = interp.arena().heap_size();
    auto big = cx.roots().stash(intern_string(cx, std::string(100000, 'x')));
    EXPECT_GE(interp.arena().heap_size(), before + 100000);
    EXPECT_LT(interp.arena().heap_size(), before + 100000 + 256);
    big = {};
    interp.collect_all();
    EXPECT_EQ(interp.arena().heap_size(), before);
}

TEST_F(InternerTest, InterningDuringASweepReplacesADoomedCell) {
    interp.arena().set_stress(false);
    interp.metrics().pacing.sleep_factor = 0.0;
    // Keep a batch alive through a full collection, then drop it without allocating, so the
    // next cycle advances in small steps. Newer cells are swept first: "late" is swept last.
    String* old = intern_string(cx, "late");
    std::vector<anvil::gc::DynamicRoot<String>> batch{cx.roots().stash(old)};
    for (int i = 0; i < 3000; ++i) batch.push_back(cx.roots().stash(intern_string(cx, "g" + std::to_string(i))));
    interp.collect_all();
    batch.clear();
    for (int i = 0; i < 1000000 && interp.arena().phase() != anvil::gc::Phase::Sweep; ++i) {
        interp.metrics().artificial_debt = 1.0;
        interp.collect_step();
    }
    ASSERT_EQ(interp.arena().phase(), anvil::gc::Phase::Sweep);
    ASSERT_TRUE(interp.arena().is_doomed(old));
    String* fresh = intern_string(cx, "late");
    EXPECT_NE(fresh, old);
    auto root = cx.roots().stash(fresh);
    interp.collect_all();  // frees `old`, whose finalizer must leave the new entry alone
    EXPECT_EQ(intern_string(cx, "late"), fresh);
    EXPECT_TRUE(cx.interner().contains("late"));
}
