/*
 * Turns a grid of prototype kinds into autotiled tile layers and quarter-tile collision and
 * terrain grids, in two row-major passes over the interior tiles only. The first pass sends each
 * tile by kind to a Generator method: void and wall tiles look up a code for their 3 × 3 class
 * block in a lazily built table, grounds and liquids take a blob index, obstacles mark their
 * quarters, and liquids also write a rim on their neighbours. The second pass lays the base
 * ground, which reads the wall codes the first pass wrote. The free functions expose the same wall
 * and blob lookups to other callers.
 */
#include "velmora/runner/api/dungeon_generator.hpp"
#include "velmora/runner/api/module.hpp"

#include <memory>

namespace velmora::runner::api::dungeon {

namespace {

// The wall rows, one text per row: the classes allowed at NW, N, NE, W, C, E, SW, S, SE, written
// '0', '1', '2', 'a' (1 or 2) and 'b' (0 or 2).
struct WallPattern {
    uint8_t code;
    const char* pattern;
};
// Order matters: scan_rows takes the first row that fits, so an earlier row beats a later one that
// also matches; codes 26, 31, 37 and 41 have no row and so never come out of the table.
constexpr WallPattern kWallPatterns[] = {
    {1, "11a122a2b"},  {2, "a1a222bbb"},  {3, "a12220b00"},  {4, "21a02200b"},  {5, "a11221b2a"},
    {6, "a2b12ba2b"},  {7, "a2b120200"},  {8, "200120a2b"},  {9, "111121111"},  {10, "b2ab21b2a"},
    {11, "b2a021002"}, {12, "002021b2a"}, {13, "a2b12211a"}, {14, "bbb222a1a"}, {15, "b00220a12"},
    {16, "00b02221a"}, {17, "b2a221a11"}, {18, "00b022b21"}, {19, "b0022012b"}, {20, "b2102200b"},
    {21, "12b220b00"}, {22, "120222021"}, {23, "021222120"}, {24, "a2b120112"}, {25, "20b122111"},
    {27, "20012b112"}, {28, "bbb20b12b"}, {29, "b2a021211"}, {30, "b02221111"}, {32, "002b21211"},
    {33, "bbbb02b21"}, {34, "b21b02bbb"}, {35, "12b20bbbb"}, {36, "11a12220b"}, {38, "112120a2b"},
    {39, "112120200"}, {40, "a11221b02"}, {42, "211021b2a"}, {43, "211021002"},
};
constexpr size_t kWallRowCount = std::size(kWallPatterns);

// Any character other than '0', '1', '2' and 'a' reads as 'b'.
constexpr uint8_t allowed_bits(char c) {
    switch (c) {
        case '0': return 1;
        case '1': return 2;
        case '2': return 4;
        case 'a': return 2 | 4;
        default: return 1 | 4;  // 'b'
    }
}

constexpr std::array<WallRow, kWallRowCount> make_wall_rows() {
    std::array<WallRow, kWallRowCount> rows{};
    for (size_t r = 0; r < kWallRowCount; ++r) {
        rows[r].code = kWallPatterns[r].code;
        for (size_t i = 0; i < 9; ++i) rows[r].allowed[i] = allowed_bits(kWallPatterns[r].pattern[i]);
    }
    return rows;
}
constexpr std::array<WallRow, kWallRowCount> kWallRows = make_wall_rows();

// Bit values follow blob_mask: NW 1, N 2, NE 4, W 8, E 16, SW 32, S 64, SE 128.
constexpr uint8_t kBlobMasks[47] = {0,   2,   8,   10,  11,  16,  18,  22,  24,  26,  27,  30,  31,  64,  66,  72,
                                    74,  75,  80,  82,  86,  88,  90,  91,  94,  95,  104, 106, 107, 120, 122, 123,
                                    126, 127, 208, 210, 214, 216, 218, 219, 222, 223, 248, 250, 251, 254, 255};

// Every byte outside the 47 masks maps to -1; mask 0 maps to 0 and mask 255 to 46.
constexpr std::array<int8_t, 256> make_blob_indices() {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 47; ++i) t[kBlobMasks[i]] = int8_t(i);
    return t;
}
constexpr std::array<int8_t, 256> kBlobIndices = make_blob_indices();

constexpr uint32_t kPow3[9] = {1, 3, 9, 27, 81, 243, 729, 2187, 6561};
constexpr uint32_t kWallBlocks = 19683;  // 3^9

// Example: a wall among tiles that are neither void nor wall has classes 1,1,1,1,2,1,1,1,1; rows 1
// to 8 each fail at some position (row 1 needs class 2 at E), and row 9 "111121111" matches,
// giving code 9. No match gives 0.
uint8_t scan_rows(const std::array<uint8_t, 9>& classes) {
    for (const WallRow& row : kWallRows) {
        bool match = true;
        for (size_t i = 0; i < 9 && match; ++i) match = (row.allowed[i] >> classes[i]) & 1;
        if (match) return row.code;
    }
    return 0;
}

// The code of every block, indexed by its classes read as a base-3 number (NW the lowest digit).
const std::array<uint8_t, kWallBlocks>& wall_code_table() {
    // Built on the first call and kept for the program's life; all 3^9 blocks are precomputed, so
    // each later lookup is a single index.
    static const std::unique_ptr<std::array<uint8_t, kWallBlocks>> table = [] {
        auto t = std::make_unique<std::array<uint8_t, kWallBlocks>>();
        std::array<uint8_t, 9> classes{};
        for (uint32_t block = 0; block < kWallBlocks; ++block) {
            uint32_t rest = block;
            for (size_t i = 0; i < 9; ++i, rest /= 3) classes[i] = uint8_t(rest % 3);
            (*t)[block] = scan_rows(classes);
        }
        return t;
    }();
    return *table;
}

constexpr bool is_water(uint8_t k) { return k == 6 || k == 9; }
constexpr bool is_lava(uint8_t k) { return k == 7 || k == 10; }
constexpr bool is_ground_like_kind(uint8_t k) { return k == 1 || k == 3 || k == 4 || k == 5; }

DungeonLayer layer_of_kind(uint8_t k) {
    switch (k) {
        case 3: return DungeonLayer::GroundBright;
        case 4: return DungeonLayer::GroundDark;
        case 5: return DungeonLayer::GroundRuins;
        case 6: return DungeonLayer::Water;
        case 7: return DungeonLayer::Lava;
        case 9: return DungeonLayer::DarkWater;
        default: return DungeonLayer::DarkLava;  // 10
    }
}

// The generator's working state over one room.
class Generator {
public:
    // w is the row length of kinds and of every layer; the quarter grids are qw_ = 2·w wide.
    Generator(std::span<const uint8_t> kinds, uint32_t w, uint32_t h, DungeonOutput& out)
        : k_(kinds), w_(w), out_(out), qw_(size_t(2) * w) {}

    uint8_t kind(uint32_t x, uint32_t y) const { return k_[size_t(y) * w_ + x]; }
    uint32_t& at(DungeonLayer l, uint32_t x, uint32_t y) { return out_.layer(l)[size_t(y) * w_ + x]; }
    // Example: w = 5 gives qw_ = 10, so quarter (3, 2) is index 2·10 + 3 = 23.
    size_t quarter(uint32_t qx, uint32_t qy) const { return size_t(qy) * qw_ + qx; }

    // collide overwrites can_jump_over, so the last call on a quarter decides; a wall processed
    // after the tile above it leaves that tile's quarters unjumpable even if a liquid or obstacle
    // there made them jumpable.
    void collide(uint32_t qx, uint32_t qy, bool jump) {
        const size_t q = quarter(qx, qy);
        out_.collideable[q] = 1;
        out_.can_jump_over[q] = jump ? 1 : 0;
    }
    template <class F>
    void each_quarter(uint32_t x, uint32_t y, F&& f) {
        for (uint32_t dy = 0; dy < 2; ++dy)
            for (uint32_t dx = 0; dx < 2; ++dx) f(quarter(2 * x + dx, 2 * y + dy));
    }

    // The blob mask of (x, y) with `joins(nx, ny)` telling which neighbours join it.
    template <class F>
    static uint8_t blob_mask(uint32_t x, uint32_t y, F&& joins) {
        // Neighbours are read without bounds checks, so (x, y) must be an interior tile, as the
        // generate loops ensure.
        const bool n = joins(x, y - 1), w = joins(x - 1, y), e = joins(x + 1, y), s = joins(x, y + 1);
        unsigned m = (n ? 2 : 0) | (w ? 8 : 0) | (e ? 16 : 0) | (s ? 64 : 0);
        // A corner bit is set only when both edges beside it join, which leaves exactly the 47
        // masks of kBlobMasks; an all-joined tile gives 255.
        if (n && w && joins(x - 1, y - 1)) m |= 1;
        if (n && e && joins(x + 1, y - 1)) m |= 4;
        if (s && w && joins(x - 1, y + 1)) m |= 32;
        if (s && e && joins(x + 1, y + 1)) m |= 128;
        return uint8_t(m);
    }

    void wall(uint32_t x, uint32_t y) {
        const auto& table = wall_code_table();
        uint32_t block = 0, i = 0;
        for (uint32_t dy = 0; dy < 3; ++dy)
            for (uint32_t dx = 0; dx < 3; ++dx) block += wall_class(kind(x + dx - 1, y + dy - 1)) * kPow3[i++];
        const uint8_t code = table[block];
        at(DungeonLayer::Walls, x, y) = code;
        // A block no row matches marks the black overlay two tiles above; the y >= 2 test keeps
        // that row inside the grid.
        if (code == 0 && y >= 2) at(DungeonLayer::BlackOverlay, x, y - 2) = 9;
        // Each pair covers a quarter of this tile and the one two quarter rows above it.
        struct Pair {
            uint32_t dx, dy;
            uint8_t skip[5];
        };
        static constexpr Pair kPairs[] = {
            {0, 0, {12, 29, 30, 31, 32}},
            {1, 0, {8, 24, 25, 26, 27}},
            {0, 1, {34, 40, 41, 42, 43}},
            {1, 1, {35, 36, 37, 38, 39}},
        };
        for (const Pair& p : kPairs) {
            bool skipped = false;
            for (uint8_t s : p.skip) skipped |= s == code;
            if (skipped) continue;
            collide(2 * x + p.dx, 2 * y + p.dy, false);
            // The second quarter lies one tile up; 2y + dy - 2 stays at least 0 because y is at
            // least 1.
            collide(2 * x + p.dx, 2 * y + p.dy - 2, false);
        }
    }

    void ground(uint32_t x, uint32_t y, uint8_t k) {
        // Only tiles of the very same kind join, so bright ground next to dark ground counts as an
        // edge.
        const uint8_t mask = blob_mask(x, y, [&](uint32_t nx, uint32_t ny) { return kind(nx, ny) == k; });
        at(layer_of_kind(k), x, y) = uint32_t(kBlobIndices[mask]);
    }

    void liquid(uint32_t x, uint32_t y, uint8_t k) {
        const DungeonLayer layer = layer_of_kind(k);
        const uint8_t mask = blob_mask(x, y, [&](uint32_t nx, uint32_t ny) { return kind(nx, ny) == k; });
        at(layer, x, y) = uint32_t(kBlobIndices[mask]);
        // Water and dark water both give water terrain, lava and dark lava both give lava terrain.
        const uint8_t terrain = is_water(k) ? kTerrainWater : kTerrainLava;
        each_quarter(x, y, [&](size_t q) { out_.terrain[q] = terrain; });

        const auto foreign = [&](uint32_t nx, uint32_t ny) {
            const uint8_t n = kind(nx, ny);
            // Foreign means another family: water beside dark water is not foreign, so no
            // collision forms between them, though their blob masks still treat each other as
            // edges.
            return is_water(k) ? !is_water(n) : !is_lava(n);
        };
        const bool n = foreign(x, y - 1), s = foreign(x, y + 1), w = foreign(x - 1, y), e = foreign(x + 1, y);
        // Each quarter collides when either of its two outer sides faces a foreign tile; a pool
        // tile with water only to the south and east marks its NW, NE and SW quarters.
        if (n || w) collide(2 * x, 2 * y, true);
        if (n || e) collide(2 * x + 1, 2 * y, true);
        if (s || w) collide(2 * x, 2 * y + 1, true);
        if (s || e) collide(2 * x + 1, 2 * y + 1, true);

        // Every neighbour of another kind, border tiles included, gets 48 on this liquid's own
        // layer; repeated writes from several liquid tiles agree.
        for (uint32_t ny = y - 1; ny <= y + 1; ++ny)
            for (uint32_t nx = x - 1; nx <= x + 1; ++nx)
                if ((nx != x || ny != y) && kind(nx, ny) != k) at(layer, nx, ny) = 48;
    }

    void obstacle(uint32_t x, uint32_t y) {
        for (uint32_t dy = 0; dy < 2; ++dy)
            for (uint32_t dx = 0; dx < 2; ++dx) collide(2 * x + dx, 2 * y + dy, true);
    }

    bool ground_like(uint32_t x, uint32_t y) {
        // Reads the Walls layer, so it is only meaningful once the first pass has finished; a void
        // or wall tile with code 0 is not ground-like.
        return is_ground_like_kind(kind(x, y)) || at(DungeonLayer::Walls, x, y) != 0;
    }

    void base_ground(uint32_t x, uint32_t y, RandomSource& random) {
        if (!ground_like(x, y)) return;
        const uint8_t mask = blob_mask(x, y, [&](uint32_t nx, uint32_t ny) { return ground_like(nx, ny); });
        uint32_t value;
        // Mask 255 (all eight neighbours ground-like) gets 46 unless the draw's remainder mod 100
        // is 0, 1 or 2; then a second draw picks 48, 49 or 50.
        if (mask != 255) {
            value = uint32_t(kBlobIndices[mask]);
        } else if (random.next_u32() % 100 > 2) {
            value = 46;
        } else {
            value = 48 + random.next_u32() % 3;
        }
        at(DungeonLayer::GroundBase, x, y) = value;
        // An isolated ground-like tile has mask 0 and value 0, so its quarters keep their start
        // terrain.
        if (value != 0) {
            each_quarter(x, y, [&](size_t q) {
                out_.terrain[q] = kTerrainGround;
                out_.ground_kind[q] = 1;
            });
        }
    }

private:
    std::span<const uint8_t> k_;
    uint32_t w_;
    DungeonOutput& out_;
    size_t qw_;
};

}  // namespace

std::span<const WallRow> wall_rows() { return kWallRows; }

uint8_t wall_code(const std::array<uint8_t, 9>& classes) {
    uint32_t block = 0;
    // Each class must be 0, 1 or 2, or the index runs past the 3^9 entries.
    for (size_t i = 0; i < 9; ++i) block += classes[i] * kPow3[i];
    return wall_code_table()[block];
}

std::span<const uint8_t> blob_masks() { return kBlobMasks; }
// Returns -1 for a mask blob_mask cannot produce.
int blob_index(uint8_t mask) { return kBlobIndices[mask]; }

DungeonOutput generate_dungeon(std::span<const uint8_t> kinds, uint32_t width, uint32_t height, RandomSource& random) {
    DungeonOutput out;
    generate_dungeon_into(out, kinds, width, height, random);
    return out;
}

void generate_dungeon_into(DungeonOutput& out, std::span<const uint8_t> kinds, uint32_t width, uint32_t height,
                           RandomSource& random) {
    out.width = width;
    out.height = height;
    const size_t cells = size_t(width) * height;
    // Every buffer is reset to its start value, so reused outputs carry nothing from an earlier
    // room.
    for (auto& l : out.layers) l.assign(cells, 0);
    out.collideable.assign(4 * cells, 0);
    out.can_jump_over.assign(4 * cells, 0);
    out.terrain.assign(4 * cells, kNoTerrain);
    out.ground_kind.assign(4 * cells, 1);
    // With fewer than three tiles across or down there is no interior tile to process.
    if (width < 3 || height < 3) return;

    Generator g(kinds, width, height, out);
    for (uint32_t y = 1; y + 1 < height; ++y) {
        for (uint32_t x = 1; x + 1 < width; ++x) {
            const uint8_t k = g.kind(x, y);
            switch (k) {
                case 1: break;
                case 0:
                case 2: g.wall(x, y); break;
                case 3:
                case 4:
                case 5: g.ground(x, y, k); break;
                case 6:
                case 7:
                case 9:
                case 10: g.liquid(x, y, k); break;
                case 8: g.obstacle(x, y); break;
                default: break;
            }
        }
    }
    // A separate pass because ground_like reads the wall codes of neighbours below and to the
    // right, which the first pass writes only after the current tile.
    for (uint32_t y = 1; y + 1 < height; ++y)
        for (uint32_t x = 1; x + 1 < width; ++x) g.base_ground(x, y, random);
}

}  // namespace velmora::runner::api::dungeon
