/*
 * Tests the grid builtins registered on a WorldScripts host, first through script output and then
 * through the world's GridStore. Ids are 64-bit values with the generation above bit 32 and the
 * slot below it: the first grid is 1 << 32 = 4294967296, generation 1 in slot 0. Destroying a grid
 * frees its slot. The next create reuses slot 0 at generation 2 (8589934592), the one after takes
 * slot 1 (4294967297), and the stale id is refused by every builtin. Cells are u32 values stored
 * row by row.
 */
#include <gtest/gtest.h>

#include <string>

#include "velmora/runner/api/data_array.hpp"
#include "velmora/world/script_stores.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api {
namespace {

using world::testing::WorldScripts;

class DataArray : public ::testing::Test {
protected:
    DataArray() { EXPECT_TRUE(w.host.add_builtins(data_array::data_array_builtins())); }
    WorldScripts w;
};

// a is destroyed before b is created, so b gets slot 0 again at generation 2, and c gets slot 1 at
// generation 1.
TEST_F(DataArray, IdsCountGenerationsAndSlots) {
    EXPECT_EQ(w.run(R"gml(
        var a = da_grid_create(3, 2, 7);
        print(a);
        da_grid_destroy(a);
        var b = da_grid_create(1, 1, 0);
        var c = da_grid_create(1, 1, 0);
        print(b, c);
        try { da_grid_width(a); } catch (e) { print(string(e)); }
        try { da_grid_destroy(a); } catch (e) { print(string(e)); }
        try { da_grid_get(a, 0, 0); } catch (e) { print(string(e)); }
    )gml"),
              "4294967296\n"
              "8589934592 4294967297\n"
              "invalid grid id given\ninvalid grid id given\ninvalid grid id given\n");
}

TEST_F(DataArray, CellsAndTheirBounds) {
    EXPECT_EQ(w.run(R"gml(
        var g = da_grid_create(3, 2, 7);
        var all = "";
        for (var y = 0; y < 2; y++) for (var x = 0; x < 3; x++) all += string(da_grid_get(g, x, y));
        print(all, da_grid_width(g), da_grid_height(g));
        try { da_grid_get(g, 3, 0); } catch (e) { print(string(e)); }
        try { da_grid_get(g, 0, 2); } catch (e) { print(string(e)); }
        try { da_grid_set(g, 3, 0, 1); } catch (e) { print(string(e)); }
        da_grid_set(g, 2, 1, 4294967295);
        da_grid_set(g, 0, 0, 5.9);
        print(da_grid_get(g, 2, 1), da_grid_get(g, 0, 0), da_grid_get(g, 1, 0));
        var empty = da_grid_create(0, 4, 1);
        print(da_grid_width(empty), da_grid_height(empty));
        try { da_grid_get(empty, 0, 0); } catch (e) { print(string(e)); }
        try { da_grid_set(empty, 0, 0, 1); } catch (e) { print(string(e)); }
    )gml"),
              "777777 3 2\n"
              "coordinate outside of range\ncoordinate outside of range\ncoordinate outside of range\n"
              "4294967295 5 7\n"
              "0 4\n"
              "coordinate outside of range\ncoordinate outside of range\n");
    // Nothing was written by the refused set.
    const world::DataGrid* g = w.world.stores->grids.find(4294967296u);
    // The first grid made in this test's world gets id 4294967296, and that grid is g.
    ASSERT_NE(g, nullptr);
    // Row by row: (0, 0) is index 0 and (2, 1) is index 1 × 3 + 2 = 5. The refused set at (3, 0)
    // left every other cell at 7.
    EXPECT_EQ(g->cells, (std::vector<uint32_t>{5, 7, 7, 7, 7, 4294967295u}));
}

// 5 is a valid u64 but has generation 0, so it is no grid id. -1 and "g" fail the u64 check. A
// missing coordinate names which coordinate it was, while a missing cell value or fill value is
// converted as undefined.
TEST_F(DataArray, ArgumentErrors) {
    EXPECT_EQ(w.run(R"gml(
        var cases = [
            function() { return da_grid_width(5); },
            function() { return da_grid_width(-1); },
            function() { return da_grid_width("g"); },
            function() { return da_grid_get(4294967296); },
            function() { return da_grid_get(4294967296, 0); },
            function() { return da_grid_set(4294967296, 0, 0); },
            function() { return da_grid_create(); },
            function() { return da_grid_create(1, 1); },
            function() { return da_grid_create(-1, 1, 0); },
            function() { return da_grid_create(1, 1, -1); },
        ];
        for (var i = 0; i < array_length(cases); i++) {
            try { print(cases[i]()); } catch (e) { print(string(e)); }
        }
    )gml"),
              "type error, expected a generational index, found an invalid generational index\n"
              "type error, expected u64, found integer out of range\n"
              "type error, expected u64, found string\n"
              "type error, expected a u32 argument for an x-coordinate, found no parameter\n"
              "type error, expected a u32 argument for a y-coordinate, found no parameter\n"
              "type error, expected u32, found undefined\n"
              "type error, expected a u32 argument for an x-coordinate, found no parameter\n"
              "type error, expected u32, found undefined\n"
              "type error, expected u32, found integer out of range\n"
              "type error, expected u32, found integer out of range\n");
    // Failed argument checks insert nothing.
    EXPECT_EQ(w.world.stores->grids.size(), 0u);
}

// Sizes past the cell limit are refused before anything is allocated or inserted.
TEST_F(DataArray, OversizedGridsAreRefused) {
    // 4294967295 × 4294967295 overflows 32 bits, and 65536 × 65536 is exactly 2^32. 536870913 × 1
    // fits in 32 bits, so it is refused by the count alone.
    const std::string out = w.run(R"gml(
        try { da_grid_create(4294967295, 4294967295, 0); } catch (e) { print(string(e)); }
        try { da_grid_create(65536, 65536, 1); } catch (e) { print(string(e)); }
        try { da_grid_create(536870913, 1, 1); } catch (e) { print(string(e)); }
        print(da_grid_create(1, 1, 1));
    )gml");
    EXPECT_NE(out.find("grid cell count"), std::string::npos) << out;
    // The create that follows still gets the first id, so none of the refused sizes took a slot.
    EXPECT_TRUE(out.ends_with("\n4294967296\n")) << out;
    EXPECT_EQ(w.world.stores->grids.size(), 1u);
}

// Generation 0 marks an invalid id, so a slot whose generation is at the u32 maximum wraps to 1 on
// reuse. The new id equals the very first one.
TEST_F(DataArray, AGenerationWrapsToOne) {
    // Leaves slot 0 free, so the next create takes it.
    ASSERT_EQ(w.run("da_grid_destroy(da_grid_create(1, 1, 0));"), "");
    w.world.stores->grids.arena_for_tests().set_free_slot_generation(0, 4294967295u);
    EXPECT_EQ(w.run("print(da_grid_create(2, 2, 3));"), "4294967296\n");
}

// The store used without scripts: insert gives an optional id, find gives nullptr for an unknown
// id, and a second destroy reports false.
TEST(GridStore, InsertsFinishedGrids) {
    world::GridStore store;
    auto id = store.insert(world::DataGrid{2, 1, {4, 5}});
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, 4294967296u);
    EXPECT_EQ(store.find(*id)->cells[1], 5u);
    EXPECT_EQ(store.find(5), nullptr);
    EXPECT_TRUE(store.destroy(*id));
    EXPECT_FALSE(store.destroy(*id));
}

}  // namespace
}  // namespace velmora::runner::api
