// The batcher over a real texture store: how records are cut into batches, and where the four
// vertices of a record land.

#include "kiln/klr/batcher/batch_generator.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kiln/klr/testing/gl_test_context.hpp"

namespace kiln::klr {
namespace {

// Each test gets a fresh renderer, so its texture store starts empty and ids from earlier tests
// cannot collide.
class BatcherTest : public ::testing::Test {
protected:
    std::shared_ptr<GlRenderer> renderer = testing::make_renderer();

    // Uploads a w×h texture whose bytes are all 255 and registers a region for it under the asset
    // id with frame 0. It returns the id through which records name it. A failed insert fails the
    // test but still returns the id.
    kla::TextureId add(std::uint64_t asset, std::uint32_t w = 4, std::uint32_t h = 4, TrimRect trim = kUntrimmed,
                       kla::UVec2 size = {4, 4}) {
        const std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4, 255);
        TextureUpload upload;
        upload.data = std::span<const std::uint8_t>(pixels);
        upload.width = w;
        upload.height = h;
        const kla::TextureId id{static_cast<kla::AssetId>(asset), 0};
        // The exclusive borrow is a temporary and ends with this statement. The tests' later
        // shared borrows therefore do not conflict, which SharedCell would otherwise treat as
        // fatal.
        auto key = renderer->textures().borrow_mut()->insert_texture(renderer->context(), "t", upload,
                                                                      RegionPlacement{id, trim, {0, 0}, size});
        EXPECT_TRUE(key.has_value());
        return id;
    }

    // Draws the whole 4×4 source at 4×4, so each record whose texture resolves yields one quad of
    // four vertices.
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
    // Thirteen distinct textures, one more than the twelve that fill a batch's slots in the first
    // case.
    for (std::uint64_t i = 0; i < 13; ++i) ids.push_back(add(0x100 + i));
    const kla::TextureId unknown{static_cast<kla::AssetId>(0xdead), 0};

    struct Case {
        const char* name;
        std::vector<kla::TextureId> textures;
        std::uint32_t capacity;
        // Per batch: consumed range, vertices, status, slots used.
        std::vector<std::tuple<std::size_t, std::size_t, std::uint32_t, BatchStatus, std::uint32_t>> batches;
    };
    // 100 records over two textures at capacity 400: 100 quads × 4 = 400 vertices fill the
    // capacity exactly, while only two slots are used.
    std::vector<kla::TextureId> alternating;
    for (int i = 0; i < 100; ++i) alternating.push_back(ids[i % 2]);
    // "13 textures": the first 12 records give 48 vertices and fill the slots, and the 13th forms
    // a batch of its own. "capacity 8": two quads use all 8 vertices, and the third record waits.
    // "unknown images": all five records are consumed but only two give quads. "capacity below one
    // quad": a capacity of 1 still lets each batch hold one quad.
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
    // One shared borrow serves every case. No texture may be added while it is held, since that
    // needs an exclusive borrow.
    const auto store = renderer->textures().borrow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DrawRecord> records;
        for (const auto& id : c.textures) records.push_back(record(id));
        BatchGenerator generator(records, *store);
        // Fresh slots for each case, reused across that case's batches. The expected counts, such
        // as 12 and then 1, show that each batch's slot count is its own.
        TextureSlots slots;
        for (const auto& [start, end, vertices, status, used] : c.batches) {
            const Batch b = generator.next_batch(slots, c.capacity);
            EXPECT_EQ(b.start, start);
            EXPECT_EQ(b.end, end);
            EXPECT_EQ(b.vertices, vertices);
            EXPECT_EQ(b.status, status);
            EXPECT_EQ(slots.count, used);
            // An empty batch has nothing to write.
            if (b.vertices == 0) continue;
            std::vector<BatchedVertex> out(b.vertices);
            generator.write_vertices(b, slots, ViewTransform{}, out);
            for (std::size_t v = 0; v < out.size(); ++v) {
                const std::uint32_t slot = static_cast<std::uint32_t>(out[v].texture_slot);
                // Every vertex must point into a slot the batch filled.
                ASSERT_LT(slot, slots.count);
            }
        }
        // Once the expected batches are done, the generator has no more records and reports Empty.
        EXPECT_EQ(generator.next_batch(slots, c.capacity).status, BatchStatus::Empty);
    }
}

TEST_F(BatcherTest, TextureRunsFollowTheQuadsOfTheLastBatch) {
    const kla::TextureId a = add(0x300), b = add(0x301);
    const kla::TextureId unknown{static_cast<kla::AssetId>(0xdead), 0};
    // Texture and pass id per record; an unknown image yields no quad and does not cut a run.
    const std::vector<std::pair<kla::TextureId, std::int32_t>> input = {
        {a, 0}, {a, 7}, {unknown, 0}, {a, -2}, {b, 0}, {b, 0}, {a, 11}, {b, 3},
    };
    std::vector<DrawRecord> records;
    for (const auto& [id, pass] : input) {
        records.push_back(record(id));
        records.back().pass_id = pass;
    }
    const auto store = renderer->textures().borrow();
    BatchGenerator generator(records, *store);
    TextureSlots slots;
    // Seven records resolve, so 7 × 4 = 28 vertices.
    ASSERT_EQ(generator.next_batch(slots, 1000).vertices, 28u);
    struct Want {
        std::uint32_t first, quads, slot;
        std::int32_t low, high;
    };
    // Tracing the input: a(0), a(7), the unknown record and a(-2) give quads 0–2 in slot 0 with
    // passes from -2 to 7. b, b give quads 3–4 in slot 1. a(11) is quad 5, back in slot 0. b(3) is
    // quad 6 in slot 1. A change of texture starts a run, but the unknown record does not.
    const Want want[] = {{0, 3, 0, -2, 7}, {3, 2, 1, 0, 0}, {5, 1, 0, 11, 11}, {6, 1, 1, 3, 3}};
    const std::span<const TextureRun> runs = generator.texture_runs();
    ASSERT_EQ(runs.size(), std::size(want));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].first, want[i].first) << i;
        EXPECT_EQ(runs[i].quads, want[i].quads) << i;
        EXPECT_EQ(runs[i].slot, want[i].slot) << i;
        EXPECT_EQ(runs[i].pass_low, want[i].low) << i;
        EXPECT_EQ(runs[i].pass_high, want[i].high) << i;
    }
    // The next batch starts its runs afresh.
    std::vector<DrawRecord> one = {record(b)};
    // Points the generator at a new record list, so runs from the batch above must not carry over.
    generator.reset(one, 0);
    ASSERT_EQ(generator.next_batch(slots, 1000).vertices, 4u);
    ASSERT_EQ(generator.texture_runs().size(), 1u);
    EXPECT_EQ(generator.texture_runs()[0].quads, 1u);
}

// A record can name a texture by its store key instead of by asset id: the key's bits go in the
// animation field and the frame is kTextureKeyFrame.
TEST_F(BatcherTest, SurfaceRecordsNameTheirTextureByKey) {
    const kla::TextureId id = add(0x200, 8, 2, kUntrimmed, {8, 2});
    const auto store = renderer->textures().borrow();
    const ResolvedTexture by_id = *store->get(id);
    DrawRecord r = record(id);
    // Builds the key form from the key that the store resolved for the ordinary id.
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

// The single-texture path fills one texture per batch and consumes unknown records without quads.
// With capacity 12: unknown, a, a stop at b (8 vertices, TexturesFull). b, unknown, b, b reach 12
// vertices (CapacityReached, records 3–6). The last b ends the records.
TEST_F(BatcherTest, TheSingleTexturePathEndsABatchAtASecondTexture) {
    const kla::TextureId a = add(0x300), b = add(0x301);
    const kla::TextureId unknown{static_cast<kla::AssetId>(0xdead), 0};
    auto simple = [](kla::TextureId id) {
        SimpleDrawRecord r;
        r.texture = id;
        r.src = {0, 0, 4, 4};
        r.width = 4;
        r.height = 4;
        // All bits set, which reaches the vertices as an alpha of 1.0f.
        r.color = 0xFFFFFFFF;
        return r;
    };
    const std::vector<SimpleDrawRecord> records = {simple(unknown), simple(a), simple(a), simple(b), simple(unknown),
                                                   simple(b), simple(b), simple(b)};
    const auto store = renderer->textures().borrow();
    SimpleBatchGenerator generator(records, *store);
    // Receives the GL name of the texture that each batch draws with, checked against the store
    // below.
    GLuint slot = 0;
    struct Want {
        std::size_t start, end;
        std::uint32_t vertices;
        BatchStatus status;
        kla::TextureId texture;
    };
    const Want wants[] = {
        {0, 3, 8, BatchStatus::TexturesFull, a},
        {3, 7, 12, BatchStatus::CapacityReached, b},
        {7, 8, 4, BatchStatus::RecordsEnded, b},
    };
    for (const Want& want : wants) {
        const Batch batch = generator.next_batch_single(slot, 12);
        EXPECT_EQ(batch.start, want.start);
        EXPECT_EQ(batch.end, want.end);
        EXPECT_EQ(batch.vertices, want.vertices);
        EXPECT_EQ(batch.status, want.status);
        EXPECT_EQ(slot, store->get(want.texture)->texture);
        std::vector<SimpleVertex> out(batch.vertices);
        generator.write_vertices_single(batch, slot, ViewTransform{}, out);
        EXPECT_EQ(out[0].color[3], 1.0f);
    }
    EXPECT_EQ(generator.next_batch_single(slot, 12).status, BatchStatus::Empty);
}

// The batched layout enables six attributes with a 56-byte stride, with 3 and 4 read as integers
// and 5 as floats. The simple layout uses a 36-byte stride and must disable 3 to 5 again.
TEST_F(BatcherTest, LayoutsSwitchTheAttributesTheirVerticesHave) {
    VertexBuffer buffer(renderer->context());
    const BoundBuffer bound = buffer.bind();
    // Room for four batched vertices of 56 bytes each, so the attribute pointers have a buffer
    // behind them.
    bound.allocate(56 * 4, GL_STREAM_DRAW);
    const GlFunctions& gl = *renderer->context().gl;
    auto attribute = [&](GLuint index, GLenum what) {
        GLint value = -1;
        gl.get_vertex_attribiv(index, what, &value);
        return value;
    };
    vertex_layout_batched(bound);
    for (GLuint i = 0; i < 6; ++i) EXPECT_EQ(attribute(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_TRUE) << i;
    EXPECT_EQ(attribute(3, GL_VERTEX_ATTRIB_ARRAY_INTEGER), GL_TRUE);
    EXPECT_EQ(attribute(4, GL_VERTEX_ATTRIB_ARRAY_INTEGER), GL_TRUE);
    EXPECT_EQ(attribute(5, GL_VERTEX_ATTRIB_ARRAY_INTEGER), GL_FALSE);
    EXPECT_EQ(attribute(5, GL_VERTEX_ATTRIB_ARRAY_STRIDE), 56);
    vertex_layout_simple(bound);
    EXPECT_EQ(attribute(2, GL_VERTEX_ATTRIB_ARRAY_STRIDE), 36);
    for (GLuint i = 3; i < 6; ++i) EXPECT_EQ(attribute(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE) << i;
}

}  // namespace
}  // namespace kiln::klr
