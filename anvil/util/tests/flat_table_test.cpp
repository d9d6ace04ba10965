/*
 * Tests FlatTable, an open-addressing table where the caller passes each key's home index and a
 * policy tells empty slots apart and rehashes slots on growth. Colliding keys form runs of
 * consecutive slots that may wrap past the end. The tests check that erase keeps every remaining
 * key reachable, that the table grows to stay at most half full, that copies are independent and a
 * moved-from table is empty, and that random operations agree with std::unordered_map.
 */
#include "anvil/util/flat_table.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace anvil::util::flat_table_test {
namespace {

// A key's hash is key / 100, so in a table of 16 slots the keys 300, 301, 302 share home 3 and
// 1500, 1501, … start at the last slot and wrap around to the first.
struct KeySlot {
    std::uint64_t key = 0;
    int value = 0;
    // The policy treats a slot with used false as empty, so a default KeySlot is an empty one.
    bool used = false;
};
std::size_t hundreds(std::uint64_t key) { return static_cast<std::size_t>(key / 100); }
struct KeyPolicy {
    static bool empty(const KeySlot& slot) { return !slot.used; }
    // The policy rehashes with the same function the helpers pass as the home, so after growth
    // each slot sits where later lookups start.
    static std::size_t hash(const KeySlot& slot) { return hundreds(slot.key); }
};
using KeyTable = FlatTable<KeySlot, KeyPolicy>;

const KeySlot* find_key(const KeyTable& table, std::uint64_t key) {
    return table.find(hundreds(key), [key](const KeySlot& slot) { return slot.key == key; });
}
bool erase_key(KeyTable& table, std::uint64_t key) {
    return table.erase(hundreds(key), [key](const KeySlot& slot) { return slot.key == key; });
}
// insert_key looks the key up first and overwrites the value on a hit, so insert is only given
// keys not yet present; the slot it returns must hold the new key.
void insert_key(KeyTable& table, std::uint64_t key, int value) {
    if (KeySlot* present = table.find(hundreds(key), [key](const KeySlot& slot) { return slot.key == key; })) {
        present->value = value;
        return;
    }
    KeySlot* placed = table.insert(hundreds(key), KeySlot{key, value, true});
    ASSERT_EQ(placed->key, key);
}

struct Step {
    char op;  // '+' inserts the key (its value is the key plus 1), '-' erases it
    std::uint64_t key;
    bool erased = true;  // for '-': whether erase reports that the key was there
};

struct ProbeCase {
    const char* name;
    std::vector<Step> steps;
};

// After every step, every key any case uses is found exactly when it was inserted and not
// erased since, with its own value: a removal that shifts the wrong slot, or none, loses a key
// or leaves one reachable that should not be.
TEST(FlatTable, RunsStayReachableThroughInsertsAndErases) {
    // Keys are counted in hundreds so each case picks its collisions. In 16 slots, "a wrapped run
    // shifts back across the end" puts 1500 in slot 15, 1501 in slot 0, and keys 0 and 1 (home 0)
    // in slots 1 and 2, so erasing 1500 touches slots on both sides of the end. In "growth
    // rehashes every run", eleven inserts exceed the eight a 16-slot table keeps, so it grows to
    // 32 partway.
    const std::vector<ProbeCase> cases = {
        {"erase the head of a run", {{'+', 300}, {'+', 301}, {'+', 302}, {'-', 300}}},
        {"erase the middle of a run", {{'+', 300}, {'+', 301}, {'+', 302}, {'-', 301}}},
        {"erase the tail of a run", {{'+', 300}, {'+', 301}, {'+', 302}, {'-', 302}}},
        {"a slot at its home stays put", {{'+', 300}, {'+', 400}, {'+', 301}, {'-', 300}, {'-', 400}}},
        {"two runs merged, erase from the first", {{'+', 300}, {'+', 400}, {'+', 301}, {'+', 401}, {'-', 300}, {'-', 301}}},
        {"a run wraps past the last slot", {{'+', 1500}, {'+', 1501}, {'+', 1502}, {'-', 1500}, {'-', 1502}}},
        {"a wrapped run shifts back across the end",
         {{'+', 1500}, {'+', 1501}, {'+', 0}, {'+', 1}, {'-', 1500}, {'-', 0}}},
        {"a slot whose home lies after the end of the table does not move",
         {{'+', 1400}, {'+', 1500}, {'+', 1401}, {'+', 1}, {'+', 1501}, {'-', 1401}, {'-', 1400}}},
        {"erasing an absent key in a full run changes nothing",
         {{'+', 300}, {'+', 301}, {'+', 400}, {'-', 302, false}, {'-', 500, false}, {'-', 1500, false}}},
        {"erasing twice", {{'+', 300}, {'+', 301}, {'-', 300}, {'-', 300, false}}},
        {"a key inserted again after its erase", {{'+', 300}, {'+', 301}, {'-', 300}, {'+', 300}, {'-', 301}}},
        {"an insert over a present key replaces its value", {{'+', 300}, {'+', 300}, {'+', 301}, {'-', 300}}},
        {"growth rehashes every run",
         {{'+', 300}, {'+', 301}, {'+', 1500}, {'+', 1501}, {'+', 0}, {'+', 1600}, {'+', 3100}, {'+', 700},
          {'+', 701}, {'+', 702}, {'+', 2300}, {'-', 1500}, {'-', 301}}},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // universe also holds keys that are erased or never present, so both lost keys and stale
        // ones are caught after each step.
        std::vector<std::uint64_t> universe;
        for (const Step& step : c.steps) universe.push_back(step.key);
        KeyTable table;
        std::unordered_map<std::uint64_t, int> model;
        for (std::size_t s = 0; s < c.steps.size(); ++s) {
            const Step& step = c.steps[s];
            SCOPED_TRACE("after step " + std::to_string(s) + " " + step.op + std::to_string(step.key));
            if (step.op == '+') {
                // The value is derived from the key, so an insert over a present key writes the
                // same value; what that case checks is that the size does not grow.
                insert_key(table, step.key, int(step.key) + 1);
                model[step.key] = int(step.key) + 1;
            } else {
                EXPECT_EQ(erase_key(table, step.key), step.erased);
                model.erase(step.key);
            }
            // The model counts a key inserted twice only once, so this catches an insert that adds
            // a duplicate slot.
            EXPECT_EQ(table.size(), model.size());
            for (std::uint64_t key : universe) {
                const KeySlot* found = find_key(table, key);
                if (model.count(key)) {
                    ASSERT_NE(found, nullptr) << "key " << key << " lost";
                    EXPECT_EQ(found->value, model[key]);
                } else {
                    EXPECT_EQ(found, nullptr) << "key " << key << " still found";
                }
            }
        }
    }
}

// Capacity starts at zero, is 16 after the first insert and doubles when an insert would make the
// table more than half full: 8 keys fit in 16, the 9th gives 32, the 17th 64, the 33rd 128, and
// 1000 keys need 2048.
TEST(FlatTable, StaysAtMostHalfFull) {
    KeyTable table;
    EXPECT_EQ(table.capacity(), 0u);
    // A table with no slots still answers a lookup with null and an erase with false.
    EXPECT_EQ(find_key(table, 1), nullptr);
    EXPECT_FALSE(erase_key(table, 1));
    const std::vector<std::pair<std::size_t, std::size_t>> capacity_after = {
        {1, 16}, {8, 16}, {9, 32}, {16, 32}, {17, 64}, {33, 128}, {1000, 2048}};
    std::size_t inserted = 0;
    for (auto [count, capacity] : capacity_after) {
        // Keys are multiples of 37, so with homes at key / 100 several neighbours share a home: 0,
        // 37 and 74 all start at slot 0.
        for (; inserted < count; ++inserted) insert_key(table, inserted * 37, 0);
        EXPECT_EQ(table.capacity(), capacity) << count << " slots";
    }
    for (std::size_t k = 0; k < inserted; ++k) ASSERT_NE(find_key(table, k * 37), nullptr) << k * 37;

    KeyTable reserved;
    // 128 slots would hold only 64 keys at half full, so 100 keys need 256; the inserts then cause
    // no growth, and a smaller reserve never shrinks the table.
    reserved.reserve(100);
    EXPECT_EQ(reserved.capacity(), 256u);
    for (std::uint64_t k = 0; k < 100; ++k) insert_key(reserved, k, 0);
    EXPECT_EQ(reserved.capacity(), 256u);
    reserved.reserve(10);
    EXPECT_EQ(reserved.capacity(), 256u);

    // clear drops every entry but keeps the 2048 slots, and the table stays usable afterwards.
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.capacity(), 2048u);
    EXPECT_EQ(find_key(table, 37), nullptr);
    insert_key(table, 37, 5);
    EXPECT_EQ(find_key(table, 37)->value, 5);
}

TEST(FlatTable, CopiesAreIndependentAndAMovedFromTableIsEmpty) {
    KeyTable table;
    for (std::uint64_t k : {300, 301, 1500, 1501}) insert_key(table, k, int(k));
    // After 300 is erased and 302 added, the copy still has four keys, while the source keeps 300
    // and never sees 302.
    KeyTable copy = table;
    erase_key(copy, 300);
    insert_key(copy, 302, 1);
    EXPECT_NE(find_key(table, 300), nullptr);
    EXPECT_EQ(find_key(table, 302), nullptr);
    EXPECT_EQ(find_key(copy, 300), nullptr);
    EXPECT_EQ(copy.size(), 4u);

    // The moved-from table ends with no keys and zero capacity, and it can be inserted into again.
    KeyTable moved = std::move(table);
    EXPECT_EQ(moved.size(), 4u);
    EXPECT_EQ(find_key(moved, 1501)->value, 1501);
    EXPECT_EQ(table.size(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from table is empty
    EXPECT_EQ(table.capacity(), 0u);
    EXPECT_EQ(find_key(table, 1501), nullptr);
    insert_key(table, 1501, 7);
    EXPECT_EQ(find_key(table, 1501)->value, 7);

    // Assigning over a table that already holds keys replaces its contents, bringing 300 back.
    copy = moved;
    EXPECT_EQ(find_key(copy, 300)->value, 300);
    EXPECT_EQ(copy.size(), 4u);
}

// Random inserts, replacements and erases against std::unordered_map, with a hash that sends
// many keys to few homes (long runs, wrap-arounds) and with a well-mixed one.
TEST(FlatTable, MatchesAnUnorderedMapThroughRandomOperations) {
    // The hash is kept inside the slot because the policy's static hash cannot reach the crowded
    // flag that hash_of captures.
    struct Mixed {
        std::uint64_t key = 0;
        std::uint64_t value = 0;
        bool used = false;
    };
    for (bool crowded : {true, false}) {
        SCOPED_TRACE(crowded ? "crowded hash" : "mixed hash");
        auto hash_of = [crowded](std::uint64_t key) -> std::size_t {
            if (crowded) return static_cast<std::size_t>(key % 7) * 3 + 9;  // 7 homes, wrapping in small tables
            return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20);
        };
        struct Policy {
            static bool empty(const Mixed& slot) { return !slot.used; }
            static std::size_t hash(const Mixed& slot) {
                return (slot.value >> 32);  // the hash is kept in the value's high half
            }
        };
        FlatTable<Mixed, Policy> table;
        std::unordered_map<std::uint64_t, std::uint64_t> model;
        std::mt19937_64 random(crowded ? 11 : 12);
        auto matches = [](std::uint64_t key) { return [key](const Mixed& slot) { return slot.key == key; }; };
        for (int op = 0; op < 40'000; ++op) {
            const std::uint64_t key = random() % 1500;
            // The hash is cut to 32 bits so that it fits the high half of value, which
            // Policy::hash reads back.
            const std::size_t hash = hash_of(key) & 0xFFFFFFFF;
            const std::uint64_t value = (std::uint64_t(hash) << 32) | (random() & 0xFFFFFFFF);
            // Two picks in three insert or replace and one erases. The present share p settles
            // where (2/3)(1 - p) = (1/3)p, so about two thirds of the 1500 keys, near 1000, are
            // present.
            switch (random() % 3) {
                case 0:
                case 1:
                    if (Mixed* present = table.find(hash, matches(key))) {
                        present->value = value;
                    } else {
                        table.insert(hash, Mixed{key, value, true});
                    }
                    model[key] = value;
                    break;
                default: ASSERT_EQ(table.erase(hash, matches(key)), model.erase(key) == 1) << "op " << op; break;
            }
            ASSERT_EQ(table.size(), model.size()) << "op " << op;
            // A sweep over all 1500 keys is costly, so it runs after each of the first 200
            // operations, while the table is small and grows often, and then after every 2000th.
            if (op % 2000 == 1999 || op < 200) {
                for (std::uint64_t k = 0; k < 1500; ++k) {
                    const Mixed* found = table.find(hash_of(k) & 0xFFFFFFFF, matches(k));
                    auto it = model.find(k);
                    if (it == model.end()) {
                        ASSERT_EQ(found, nullptr) << "op " << op << " key " << k;
                    } else {
                        ASSERT_NE(found, nullptr) << "op " << op << " key " << k;
                        ASSERT_EQ(found->value, it->second);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace anvil::util::flat_table_test
