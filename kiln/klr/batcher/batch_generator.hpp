#pragma once
// Cuts a run of draw records into batches that one draw call renders: up to 12 distinct
// textures each (the vertex's texture slot picks the sampler), at most as many vertices as the
// caller has room for; then writes four vertices per record straight into mapped memory. The
// single-texture variant does the same for the splash screen's smaller records and vertices.
//
// Records whose image the texture store does not know are consumed without vertices.
//
// The caller's side of a batch: bind slot i's texture to unit i for every used slot (and the
// last used slot's texture to the remaining units up to 11), set `u_Textures` to
// `sampler_slots(slots.count)`, map exactly `batch.vertices` vertices, `write_vertices` into
// them and draw `batch.vertices / 4 × 6` indices from the first mapped vertex.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kiln/klr/batcher/batched_vertex.hpp"
#include "kiln/klr/batcher/draw_record.hpp"
#include "kiln/klr/texture_manager.hpp"

namespace kiln::klr {

// World to clip space: a 2 × 2 matrix by columns (m[0], m[1]) and (m[2], m[3]), then a
// translation.
struct ViewTransform {
    std::array<float, 4> m{1, 0, 0, 1};
    std::array<float, 2> t{0, 0};
};

// The GL textures of one batch; slot i is sampled by vertices with texture slot i.
struct TextureSlots {
    std::array<GLuint, kBatchTextureSlots> names{};
    std::uint32_t count = 0;
};

enum class BatchStatus : std::uint8_t {
    TexturesFull = 0,  // a 13th texture (the single variant: a second one) would be needed
    CapacityReached = 1,
    RecordsEnded = 2,
    Empty = 3,  // no drawable record left
};

struct Batch {
    std::size_t start = 0, end = 0;  // records consumed, skipped ones included
    std::uint32_t vertices = 0;      // four per drawable record
    BatchStatus status = BatchStatus::Empty;
};

// Consecutive quads of a batch that sample the same slot, with the range of their pass ids. A
// batch drawn run by run needs one sampler per draw instead of a choice among twelve per sample.
struct TextureRun {
    std::uint32_t first = 0;  // quad index within the batch
    std::uint32_t quads = 0;
    std::uint32_t slot = 0;
    std::int32_t pass_low = 0, pass_high = 0;
};

// The texture a record names (a store key when its frame is `kTextureKeyFrame`), or none.
std::optional<ResolvedTexture> resolve_record_texture(const TextureManager& textures, const DrawRecord& record);

// The four vertices of one record drawn from `texture` with sampler `slot`: v0 at the quad's
// local (0, 1), v1 (1, 1), v2 (1, 0), v3 (0, 0); local y = 1 carries the source's first row. A
// source rectangle of no width or height gives four vertices of no area.
std::array<BatchedVertex, 4> quad_vertices(const DrawRecord& record, std::uint32_t slot,
                                           const ResolvedTexture& texture, const ViewTransform& view);
std::array<SimpleVertex, 4> quad_vertices(const SimpleDrawRecord& record, const ResolvedTexture& texture,
                                          const ViewTransform& view);

class BatchGenerator {
public:
    // Over `records` from `cursor`.
    BatchGenerator(std::span<const DrawRecord> records, const TextureManager& textures, std::size_t cursor = 0)
        : records_(records), textures_(&textures), cursor_(cursor) {}

    // The next batch from the cursor, which it advances past the consumed records; fills
    // `slots`. A batch holds at least one drawable record when one is left, whatever the
    // capacity (callers pass at least 4).
    Batch next_batch(TextureSlots& slots, std::uint32_t capacity);

    // Writes the vertices of the batch `next_batch` returned last, with the slots it filled.
    // `out` holds exactly `batch.vertices` vertices.
    void write_vertices(const Batch& batch, const TextureSlots& slots, const ViewTransform& view,
                        std::span<BatchedVertex> out) const;

    // The texture runs of the batch `next_batch` returned last, in quad order.
    std::span<const TextureRun> texture_runs() const { return runs_; }

    std::size_t cursor() const { return cursor_; }
    void reset(std::span<const DrawRecord> records, std::size_t cursor) {
        records_ = records;
        cursor_ = cursor;
    }

private:
    struct Accepted {
        std::uint32_t record;  // index from the batch's start
        std::uint32_t slot;
        ResolvedTexture texture;
    };

    std::span<const DrawRecord> records_;
    const TextureManager* textures_;
    std::size_t cursor_ = 0;
    // The last batch's drawable records with their textures, so writing resolves nothing again.
    std::vector<Accepted> accepted_;
    std::vector<TextureRun> runs_;
};

// The single-texture path: a batch ends where a record needs another texture.
class SimpleBatchGenerator {
public:
    SimpleBatchGenerator(std::span<const SimpleDrawRecord> records, const TextureManager& textures,
                         std::size_t cursor = 0)
        : records_(records), textures_(&textures), cursor_(cursor) {}

    // As `BatchGenerator::next_batch` with one slot, which the batch's first drawable record
    // fills.
    Batch next_batch_single(GLuint& slot, std::uint32_t capacity);
    void write_vertices_single(const Batch& batch, GLuint slot, const ViewTransform& view,
                               std::span<SimpleVertex> out) const;

    std::size_t cursor() const { return cursor_; }

private:
    std::span<const SimpleDrawRecord> records_;
    const TextureManager* textures_;
    std::size_t cursor_ = 0;
    std::vector<std::pair<std::uint32_t, ResolvedTexture>> accepted_;
};

}  // namespace kiln::klr
