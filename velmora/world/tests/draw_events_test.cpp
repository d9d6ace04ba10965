// The draw lists' order: descending depth, then descending sequence, whatever order the entries
// were gathered in.

#include "velmora/world/draw_events.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace velmora::world {
namespace {

// Strict ordering for the reference sort: the larger depth goes first, and at equal depth the
// larger sequence. std::stable_sort keeps the gathered order only where both fields tie.
bool reference_before(const KeyedDrawEntry& a, const KeyedDrawEntry& b) {
    return a.key.depth != b.key.depth ? a.key.depth > b.key.depth : a.key.sequence > b.key.sequence;
}

// Projects a list onto its sequence keys. Every entry is built as tilemap_layer(i), so the keys
// are what tell entries apart when two orders are compared.
std::vector<uint64_t> sequences(const std::vector<KeyedDrawEntry>& list) {
    std::vector<uint64_t> out;
    for (const KeyedDrawEntry& e : list) out.push_back(e.key.sequence);
    return out;
}

// For each case, builds entries whose sequences imitate the three kinds of draw entry. It gathers
// them either sorted by ascending sequence or shuffled, then checks that sort_draw_list leaves
// them in the reference sort's order.
TEST(DrawListOrder, MatchesAStableSortOnDepthThenSequence) {
    // A fixed seed makes every run build the same lists, so a failure repeats.
    std::mt19937_64 random(7);
    struct Case {
        size_t size;
        int depths;          // distinct depths used
        uint32_t generations;  // instance generations drawn from 1, 3, ... below this
        // True pre-sorts by ascending sequence, which is the reverse of the wanted order within
        // one depth; false shuffles.
        bool gathered_in_order;
    } cases[] = {
        {0, 1, 2, true},   {1, 1, 2, true},       {2, 1, 2, false},     {100, 1, 2, true},
        {1000, 50, 2, true}, {1000, 50, 40, true}, {1000, 65536, 9, false}, {5000, 3, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " entries over " << c.depths << " depths");
        std::vector<KeyedDrawEntry> list;
        for (size_t i = 0; i < c.size; ++i) {
            // 65536 covers the whole int16 range by truncating the raw draw. Otherwise depths are
            // centred on zero: 50 depths give random % 50 − 25, so −25 to 24, and 1 depth always
            // gives 0.
            const int16_t depth = c.depths == 65536 ? int16_t(random()) : int16_t(int(random() % c.depths) - c.depths / 2);
            uint64_t sequence;
            switch (i % 3) {
            case 0: sequence = i; break;                             // tilemap layer
            case 1: sequence = i + kLayerAssetSequenceBase; break;  // layer asset
            default: {
                // Always odd: with generations 2 the value is 1 or 3, and with generations 1 it is
                // always 1.
                const uint64_t generation = 2 * (random() % c.generations) + 1;
                // The generation goes in the high 32 bits and the index below it. For i = 5 and
                // generation 3 this is (3 << 32 | 5), then offset by kInstanceSequenceBase.
                sequence = (generation << 32 | i) + kInstanceSequenceBase;
            }
            }
            list.push_back({{depth, sequence}, DrawListEntry::tilemap_layer(i)});
        }
        if (c.gathered_in_order)
            std::stable_sort(list.begin(), list.end(),
                             [](const KeyedDrawEntry& a, const KeyedDrawEntry& b) { return a.key.sequence < b.key.sequence; });
        else
            std::shuffle(list.begin(), list.end(), random);
        // Copied after gathering, so the reference and sort_draw_list start from the same order.
        std::vector<KeyedDrawEntry> expected = list;
        std::stable_sort(expected.begin(), expected.end(), reference_before);
        std::vector<KeyedDrawEntry> scratch;
        sort_draw_list(list, scratch);
        EXPECT_EQ(sequences(list), sequences(expected));
    }
}

// The ~0 sequence is the largest possible key, so the instance with the largest ids sorts first.
// The other instance is expected above the layer asset, and the plain index 7 comes last.
TEST(DrawListOrder, KindsKeepTheirRangesAtOneDepth) {
    // An instance, a layer asset and a tilemap layer at one depth: the instance first, the
    // tilemap layer last; the saturating sum keeps the largest ids in their range.
    std::vector<KeyedDrawEntry> list = {
        {{4, 7}, DrawListEntry::tilemap_layer(7)},
        {{4, 2 + kLayerAssetSequenceBase}, DrawListEntry::layer_asset(2)},
        {{4, ~0ull}, DrawListEntry::instance(InstanceId(0xFFFFFFFFu, 0xFFFFFFFFu))},
        {{4, (uint64_t(1) << 32 | 5) + kInstanceSequenceBase}, DrawListEntry::instance(InstanceId(5, 1))},
    };
    std::vector<KeyedDrawEntry> scratch;
    sort_draw_list(list, scratch);
    EXPECT_EQ(list[0].entry.kind, DrawEntryKind::Instance);
    EXPECT_EQ(list[0].entry.instance_id(), InstanceId(0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_EQ(list[1].entry.instance_id(), InstanceId(5, 1));
    EXPECT_EQ(list[2].entry.kind, DrawEntryKind::LayerAsset);
    EXPECT_EQ(list[3].entry.kind, DrawEntryKind::TilemapLayer);
}

}  // namespace
}  // namespace velmora::world
