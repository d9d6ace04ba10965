// The batcher over a real texture store: how records are cut into batches, and where the four
// vertices of a record land.

#include "kiln/klr/batcher/batch_generator.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kiln/klr/testing/gl_test_context.hpp"

namespace kiln::klr {
namespace {

class BatcherTest : public ::testing::Test {
protected:
    std::shared_ptr<GlRenderer> renderer = testing::make_renderer();

    kla::TextureId add(std::uint64_t asset, std::uint32_t w = 4, std::uint32_t h = 4, TrimRect trim = kUntrimmed,
                       kla::UVec2 size = {4, 4}) {
        const std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4, 255);
        TextureUpload upload;
        upload.data = std::span<const std::uint8_t>(pixels);
        upload.width = w;
        upload.height = h;
        const kla::TextureId id{static_cast<kla::AssetId>(asset), 0};
        auto key = renderer->textures().borrow_mut()->insert_texture(renderer->context(), "t", upload,
                                                                      RegionPlacement{id, trim, {0, 0}, size});
        EXPECT_TRUE(key.has_value());
        return id;
    }

    static DrawRecord record(kla::TextureId id) {
        DrawRecord r;
        r.texture = id;
        r.src = {0, 0, 4, 4};
        r.width = 4;
        r.height = 4;
        return r;
    }
};

TEST_F(BatcherTest, BatchesEndAtTwelveTexturesAtCapacityAndAtTheEnd) {
    std::vector<kla::TextureId> ids;
    for (std::uint64_t i = 0; i < 13; ++i) ids.push_back(add(0x100 + i));
    const kla::TextureId unknown{static_cast<kla::AssetId>(0xdead), 0};

    struct Case {
        const char* name;
        std::vector<kla::TextureId> textures;
        std::uint32_t capacity;
        // Per batch: consumed range, vertices, status, slots used.
        std::vector<std::tuple<std::size_t, std::size_t, std::uint32_t, BatchStatus, std::uint32_t>> batches;
    };
    std::vector<kla::TextureId> alternating;
    for (int i = 0; i < 100; ++i) alternating.push_back(ids[i % 2]);
    const std::vector<Case> cases = {
        {"13 textures", ids, 1000,
         {{0, 12, 48, BatchStatus::TexturesFull, 12}, {12, 13, 4, BatchStatus::RecordsEnded, 1}}},
        {"two textures alternating", alternating, 400, {{0, 100, 400, BatchStatus::CapacityReached, 2}}},
        {"capacity 8", {ids[0], ids[1], ids[0]}, 8,
         {{0, 2, 8, BatchStatus::CapacityReached, 2}, {2, 3, 4, BatchStatus::RecordsEnded, 1}}},
        {"unknown images are consumed", {unknown, ids[0], unknown, ids[1], unknown}, 100,
         {{0, 5, 8, BatchStatus::RecordsEnded, 2}}},
        {"only unknown images", {unknown, unknown}, 100, {{0, 2, 0, BatchStatus::Empty, 0}}},
        {"capacity below one quad", {ids[0], ids[1]}, 1,
         {{0, 1, 4, BatchStatus::CapacityReached, 1}, {1, 2, 4, BatchStatus::CapacityReached, 1}}},
    };
    const auto store = renderer->textures().borrow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DrawRecord> records;
        for (const auto& id : c.textures) records.push_back(record(id));
        BatchGenerator generator(records, *store);
        TextureSlots slots;
        for (const auto& [start, end, vertices, status, used] : c.batches) {
            const Batch b = generator.next_batch(slots, c.capacity);
            EXPECT_EQ(b.start, start);
            EXPECT_EQ(b.end, end);
            EXPECT_EQ(b.vertices, vertices);
            EXPECT_EQ(b.status, status);
            EXPECT_EQ(slots.count, used);
            if (b.vertices == 0) continue;
            std::vector<BatchedVertex> out(b.vertices);
            generator.write_vertices(b, slots, ViewTransform{}, out);
            for (std::size_t v = 0; v < out.size(); ++v) {
                const std::uint32_t slot = static_cast<std::uint32_t>(out[v].texture_slot);
                ASSERT_LT(slot, slots.count);
            }
        }
        EXPECT_EQ(generator.next_batch(slots, c.capacity).status, BatchStatus::Empty);
    }
}

TEST_F(BatcherTest, SurfaceRecordsNameTheirTextureByKey) {
    const kla::TextureId id = add(0x200, 8, 2, kUntrimmed, {8, 2});
    const auto store = renderer->textures().borrow();
    const ResolvedTexture by_id = *store->get(id);
    DrawRecord r = record(id);
    r.texture = kla::TextureId{static_cast<kla::AssetId>(texture_key_bits(by_id.key)), kTextureKeyFrame};
    const auto resolved = resolve_record_texture(*store, r);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->texture, by_id.texture);
    EXPECT_EQ(resolved->texture_size, (kla::UVec2{8, 2}));
    // A key of another generation names nothing.
    const TextureKey stale(by_id.key.index, by_id.key.generation + 1);
    r.texture.animation = static_cast<kla::AssetId>(texture_key_bits(stale));
    EXPECT_FALSE(resolve_record_texture(*store, r).has_value());
}

struct Corner {
    float x, y, u, v;
};

std::vector<Corner> corners(const std::array<BatchedVertex, 4>& q) {
    std::vector<Corner> out;
    for (const auto& v : q) out.push_back({v.position[0], v.position[1], v.uv[0], v.uv[1]});
    return out;
}

void expect_corners(const std::array<BatchedVertex, 4>& q, const std::vector<Corner>& want) {
    const auto got = corners(q);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-5) << "vertex " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-5) << "vertex " << i;
        EXPECT_NEAR(got[i].u, want[i].u, 1e-6) << "vertex " << i;
        EXPECT_NEAR(got[i].v, want[i].v, 1e-6) << "vertex " << i;
    }
}

TEST(QuadVertices, PlacementOrientationAndTrim) {
    ResolvedTexture t{7, {}, {0, 0}, kUntrimmed, {4, 4}};
    DrawRecord r;
    r.src = {0, 0, 4, 4};
    r.width = 4;
    r.height = 2;
    r.x = 10;
    r.y = 20;
    r.origin = {-0.5f, -1};
    r.color = 0x80ff0000;
    r.depth = 0.25f;
    r.pass_id = 3;
    r.extra = {1, 2, 3};
    // v0 local (0, 1), v1 (1, 1), v2 (1, 0), v3 (0, 0); local y = 1 carries source row y0.
    expect_corners(quad_vertices(r, 5, t, ViewTransform{}),
                   {{8, 20, 0, 0}, {12, 20, 1, 0}, {12, 18, 1, 1}, {8, 18, 0, 1}});
    const auto q = quad_vertices(r, 5, t, ViewTransform{});
    EXPECT_EQ(q[0].position[2], 0.25f);
    EXPECT_EQ(q[0].texture_slot, 5);
    EXPECT_EQ(q[0].pass_id, 3);
    EXPECT_EQ(q[0].extra[2], 3.0f);
    EXPECT_EQ(q[0].color[0], 0.0f);
    EXPECT_EQ(q[0].color[2], 1.0f);
    EXPECT_NEAR(q[0].color[3], 128.0 / 255.0, 1e-7);

    // Mirrored horizontally: u runs the other way across the same corners.
    r.flags = 1;
    expect_corners(quad_vertices(r, 0, t, ViewTransform{}),
                   {{12, 20, 0, 0}, {8, 20, 1, 0}, {8, 18, 1, 1}, {12, 18, 0, 1}});
    r.flags = 0;

    // Half the source outside the trim: the quad shrinks to the present half.
    const ResolvedTexture trimmed{7, {}, {0, 0}, TrimRect{0, 0, 2, 4}, {2, 4}};
    expect_corners(quad_vertices(r, 0, trimmed, ViewTransform{}),
                   {{8, 20, 0, 0}, {10, 20, 1, 0}, {10, 18, 1, 1}, {8, 18, 0, 1}});

    // A view transform scales and moves the result.
    const ViewTransform view{{0.5f, 0, 0, -0.25f}, {-1, 1}};
    expect_corners(quad_vertices(r, 0, t, view),
                   {{3, -4, 0, 0}, {5, -4, 1, 0}, {5, -3.5f, 1, 1}, {3, -3.5f, 0, 1}});

    // A source of no width gives four vertices of no area.
    r.src = {2, 0, 2, 4};
    const auto flat = quad_vertices(r, 0, t, ViewTransform{});
    EXPECT_EQ(flat[0].position[0], flat[1].position[0]);
}

TEST(QuadIndices, SixPerQuad) {
    std::vector<std::uint32_t> out(12);
    quad_indices(3, out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{12, 13, 14, 14, 15, 12, 16, 17, 18, 18, 19, 16}));
    EXPECT_EQ(sampler_slots(3).size(), 3u);
    EXPECT_EQ(sampler_slots(12)[11], 11);
}

}  // namespace
}  // namespace kiln::klr
