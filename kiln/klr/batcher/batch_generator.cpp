/*
 * Cuts draw records into batches and writes their vertices. `next_batch` walks records from the
 * cursor, resolves each image once through a 16-entry cache, gives each distinct GL texture one of
 * 12 slots, and stops at a 13th texture or at the vertex capacity. It keeps the accepted records
 * with their resolved textures, so `write_vertices`, called before the next batch, only computes
 * quads. `quad_vertices` builds the four corners from the record, the view and the orientation
 * table, shrinks them for trimmed borders and converts the colour to linear. The single-texture
 * generator follows the same cursor rules with one GL texture.
 */
#include "kiln/klr/batcher/batch_generator.hpp"

#include <algorithm>
#include <cmath>

#include "anvil/util/fatal.hpp"
#include "kiln/klr/batcher/orientation.hpp"
#include "kiln/klr/gl_renderer.hpp"

namespace kiln::klr {

// A key-frame record carries the store key's 64 bits in its animation id, so it is resolved by
// key; every other record is looked up by its TextureId.
std::optional<ResolvedTexture> resolve_record_texture(const TextureManager& textures, const DrawRecord& record) {
    if (record.texture.frame == kTextureKeyFrame)
        return textures.resolve(texture_key_from_bits(kla::to_u64(record.texture.animation)));
    return textures.get(record.texture);
}

namespace {

// A batch names few distinct images: each is looked up in the store once, then found here.
// Unknown ids and ids past the first 16 replace older entries in turn.
class SeenImages {
public:
    // One cached lookup. `texture` is empty for an image the store does not know, and that miss is
    // cached too, so repeats of the id are skipped without asking the store again.
    struct Seen {
        kla::TextureId id;
        std::optional<ResolvedTexture> texture;
        // The batch slot given on first use, or kNoSlot until then; reset whenever the entry is
        // reused for another id.
        std::uint32_t slot;
    };

    // Linear search over the filled entries; only a miss calls `resolve`.
    template <class Resolve>
    Seen& find(const kla::TextureId& id, Resolve&& resolve) {
        std::uint32_t k = 0;
        while (k < count_ && !(seen_[k].id == id)) ++k;
        if (k == count_) {
            // Free entries fill first; once all 16 are used, `next_` cycles: the 17th new id takes
            // entry 0, the 18th entry 1, wrapping after entry 15.
            k = count_ < seen_.size() ? count_++ : next_++ % seen_.size();
            seen_[k].id = id;
            seen_[k].texture = resolve();
            // An evicted id seen again is resolved anew and gets its slot back from the name
            // search in `next_batch`, so eviction costs only lookups.
            seen_[k].slot = kNoSlot;
        }
        return seen_[k];
    }

    static constexpr std::uint32_t kNoSlot = UINT32_MAX;

private:
    std::array<Seen, 16> seen_;
    std::uint32_t count_ = 0, next_ = 0;
};

}  // namespace

// Clears the slots, accepted records and runs on every call, so the previous batch's
// `write_vertices` and `texture_runs` must be used before calling again.
Batch BatchGenerator::next_batch(TextureSlots& slots, std::uint32_t capacity) {
    slots.count = 0;
    accepted_.clear();
    runs_.clear();
    Batch batch;
    batch.start = cursor_;
    batch.status = BatchStatus::RecordsEnded;
    SeenImages seen;
    std::size_t i = cursor_;
    const std::size_t end = records_.size();
    for (; i < end; ++i) {
        const DrawRecord& r = records_[i];
        SeenImages::Seen& s = seen.find(r.texture, [&] { return resolve_record_texture(*textures_, r); });
        if (!s.texture) continue;  // unknown image: consumed, drawn by nothing
        // First use of this id in the batch: distinct ids resolving to the same GL texture share
        // the slot whose name matches.
        if (s.slot == SeenImages::kNoSlot) {
            std::uint32_t slot = 0;
            while (slot < slots.count && slots.names[slot] != s.texture->texture) ++slot;
            if (slot == slots.count) {
                // A slot is only added for an accepted record, so TexturesFull always follows at
                // least 12 accepted records and never yields an Empty batch.
                if (slots.count == kBatchTextureSlots) {
                    batch.status = BatchStatus::TexturesFull;
                    break;  // this record starts the next batch
                }
                slots.names[slots.count++] = s.texture->texture;
            }
            s.slot = slot;
        }
        // A run breaks whenever the slot changes, even back to one used earlier: slots 0, 0, 1, 0
        // give three runs.
        if (runs_.empty() || runs_.back().slot != s.slot) {
            runs_.push_back(TextureRun{static_cast<std::uint32_t>(accepted_.size()), 0, s.slot, r.pass_id, r.pass_id});
        }
        TextureRun& run = runs_.back();
        ++run.quads;
        run.pass_low = std::min(run.pass_low, r.pass_id);
        run.pass_high = std::max(run.pass_high, r.pass_id);
        // Stored relative to `batch.start`; `write_vertices` adds it back, so a `reset` between
        // the two would read other records.
        accepted_.push_back(Accepted{static_cast<std::uint32_t>(i - batch.start), s.slot, *s.texture});
        batch.vertices += 4;
        // Checked after accepting, so the record that reaches capacity is included and consumed by
        // the `++i`: with capacity 8, two records fit; with capacity under 4, one still does.
        if (batch.vertices >= capacity) {
            batch.status = BatchStatus::CapacityReached;
            ++i;
            break;
        }
    }
    cursor_ = i;
    // No vertices happens only when the loop ran off the end, so an Empty batch leaves the cursor
    // at the end with its skipped records in [start, i).
    if (batch.vertices == 0) return Batch{batch.start, i, 0, BatchStatus::Empty};  // skipped ones consumed
    batch.end = i;
    return batch;
}

// Works from the last `next_batch`'s accepted list, not the records' textures; a size mismatch, or
// a slot past `count` or holding another GL name, ends the program instead of writing the buffer.
void BatchGenerator::write_vertices(const Batch& batch, const TextureSlots& slots, const ViewTransform& view,
                                    std::span<BatchedVertex> out) const {
    if (out.size() != std::size_t{batch.vertices} || accepted_.size() * 4 != out.size())
        anvil::fatal("write_vertices: the output does not hold the batch's vertices");
    BatchedVertex* v = out.data();
    for (const Accepted& a : accepted_) {
        if (a.slot >= slots.count || slots.names[a.slot] != a.texture.texture)
            anvil::fatal("write_vertices: a record's texture is in no slot of the batch");
        const auto quad = quad_vertices(records_[batch.start + a.record], a.slot, a.texture, view);
        std::copy(quad.begin(), quad.end(), v);
        v += 4;
    }
}

// Same cursor rules as `next_batch`, without a cache: each record is looked up with `get`, and
// `slot` is written only once a drawable record is found, so an Empty batch leaves the caller's
// value.
Batch SimpleBatchGenerator::next_batch_single(GLuint& slot, std::uint32_t capacity) {
    accepted_.clear();
    Batch batch;
    batch.start = cursor_;
    batch.status = BatchStatus::RecordsEnded;
    bool filled = false;
    std::size_t i = cursor_;
    for (; i < records_.size(); ++i) {
        const std::optional<ResolvedTexture> texture = textures_->get(records_[i].texture);
        if (!texture) continue;
        if (!filled) {
            slot = texture->texture;
            filled = true;
        } else if (texture->texture != slot) {
            batch.status = BatchStatus::TexturesFull;
            break;
        }
        accepted_.emplace_back(static_cast<std::uint32_t>(i - batch.start), *texture);
        batch.vertices += 4;
        if (batch.vertices >= capacity) {
            batch.status = BatchStatus::CapacityReached;
            ++i;
            break;
        }
    }
    cursor_ = i;
    if (batch.vertices == 0) return Batch{batch.start, i, 0, BatchStatus::Empty};
    batch.end = i;
    return batch;
}

void SimpleBatchGenerator::write_vertices_single(const Batch& batch, GLuint slot, const ViewTransform& view,
                                                 std::span<SimpleVertex> out) const {
    if (out.size() != std::size_t{batch.vertices} || accepted_.size() * 4 != out.size())
        anvil::fatal("write_vertices_single: the output does not hold the batch's vertices");
    SimpleVertex* v = out.data();
    for (const auto& [record, texture] : accepted_) {
        if (texture.texture != slot) anvil::fatal("write_vertices_single: a record's texture is not the batch's");
        const auto quad = quad_vertices(records_[batch.start + record], texture, view);
        std::copy(quad.begin(), quad.end(), v);
        v += 4;
    }
}

namespace {

struct V2 {
    float x, y;
};
constexpr V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
constexpr V2 operator*(float s, V2 a) { return {s * a.x, s * a.y}; }
// Only the matrix part of the view; the translation `t` is added once in `quad_geometry`, because
// the edge vectors must not carry it.
constexpr V2 apply(const ViewTransform& t, float x, float y) {
    return {t.m[0] * x + t.m[2] * y, t.m[1] * x + t.m[3] * y};
}

constexpr std::uint32_t clamp_u32(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

// The part [c0, c1) of [s0, s1) as fractions of it; a source of no size gives no area.
void fractions(std::uint32_t s0, std::uint32_t s1, std::uint32_t c0, std::uint32_t c1, float& f0, float& f1) {
    // Computed in double, so the unsigned difference cannot wrap; e.g. source 0..32 with the kept
    // part 4..28 gives 0.125 and 0.875.
    const double span = static_cast<double>(s1) - static_cast<double>(s0);
    if (span == 0.0) {
        f0 = f1 = 0.0f;
        return;
    }
    f0 = static_cast<float>((static_cast<double>(c0) - s0) / span);
    f1 = static_cast<float>((static_cast<double>(c1) - s0) / span);
}

// Where the four corners land and which texel coordinates they carry.
struct QuadGeometry {
    V2 corners[4];
    float u[4], v[4];
};

template <class Record>
QuadGeometry quad_geometry(const Record& r, const ResolvedTexture& texture, const ViewTransform& view) {
    // Most quads are not rotated.
    const float cs = r.angle == 0.0f ? 1.0f : std::cos(r.angle);
    const float sn = r.angle == 0.0f ? 0.0f : std::sin(r.angle);
    // A is the quad's width edge and B its height edge, both rotated by `angle` (B perpendicular
    // to A) and taken through the view matrix.
    const V2 A = apply(view, cs * r.width, sn * r.width);
    const V2 B = apply(view, -sn * r.height, cs * r.height);
    const Orientation& o = orientation(r.flags);
    // Local x runs along C0 and local y along C1; O moves the start so the result covers the same
    // parallelogram. Flag 1 gives C0 = −A and O = A, a horizontal mirror.
    const V2 C0 = o.a * A + o.b * B;
    const V2 C1 = o.c * A + o.d * B;
    const V2 O = o.ox * A + o.oy * B;

    // A trimmed-away border shrinks the quad instead of stretching the pixels left.
    const TrimRect& trim = texture.trim;
    // Keeps only the part of the source inside the trim rectangle, the texels the texture holds:
    // source x 0..32 with trim 4..28 keeps 4..28.
    const std::uint32_t cx0 = clamp_u32(r.src.x0, trim.x0, trim.x1), cx1 = clamp_u32(r.src.x1, trim.x0, trim.x1);
    const std::uint32_t cy0 = clamp_u32(r.src.y0, trim.y0, trim.y1), cy1 = clamp_u32(r.src.y1, trim.y0, trim.y1);
    float nx0, nx1, ny0, ny1;
    fractions(r.src.x0, r.src.x1, cx0, cx1, nx0, nx1);
    fractions(r.src.y0, r.src.y1, cy0, cy1, ny0, ny1);

    const double tw = texture.texture_size.x, th = texture.texture_size.y;
    // Untrimmed texel c lies at position + c − trim corner in the texture: with position.x 100,
    // trim.x0 4 and cx0 4, u = 100 / texture width.
    const double px = static_cast<double>(texture.position.x) - trim.x0;
    const double py = static_cast<double>(texture.position.y) - trim.y0;
    const float ua = static_cast<float>((px + cx0) / tw), ub = static_cast<float>((px + cx1) / tw);
    const float va = static_cast<float>((py + cy0) / th), vb = static_cast<float>((py + cy1) / th);

    const V2 E0 = (nx1 - nx0) * C0;
    const V2 E1 = (ny1 - ny0) * C1;
    // P is v3, at local (nx0, 1 − ny1): local y = 1 carries the source's first row, so source
    // fraction f lies at local y 1 − f. The origin uses the unoriented edges; the view's
    // translation comes last.
    const V2 P = nx0 * C0 + (1.0f - ny1) * C1 + O + r.origin.x * A + r.origin.y * B + apply(view, r.x, r.y) +
                 V2{view.t[0], view.t[1]};
    // v0 and v3 take the first kept column's u; v0 and v1 take the first kept row's v.
    return QuadGeometry{{P + E1, P + E1 + E0, P + E0, P}, {ua, ub, ub, ua}, {va, va, vb, vb}};
}

template <class Vertex>
void fill_colour_and_geometry(Vertex& base, std::uint32_t color, float depth, const QuadGeometry& g,
                              std::array<Vertex, 4>& out) {
    // Red, green and blue go through the sRGB-to-linear table; alpha is scaled linearly, e.g.
    // 0x80FF0000 gives red 0, green 0, blue 255 and alpha 128 / 255 ≈ 0.502.
    const auto& table = srgb_to_linear_table();
    base.position[2] = depth;
    base.color[0] = table[color & 0xFF];
    base.color[1] = table[(color >> 8) & 0xFF];
    base.color[2] = table[(color >> 16) & 0xFF];
    base.color[3] = static_cast<float>(color >> 24) / 255.0f;
    // Shared fields are set once on `base`, which each corner copies before its position and
    // texture coordinates are written.
    for (int k = 0; k < 4; ++k) {
        out[k] = base;
        out[k].position[0] = g.corners[k].x;
        out[k].position[1] = g.corners[k].y;
        out[k].uv[0] = g.u[k];
        out[k].uv[1] = g.v[k];
    }
}

}  // namespace

std::array<BatchedVertex, 4> quad_vertices(const DrawRecord& r, std::uint32_t slot, const ResolvedTexture& texture,
                                           const ViewTransform& view) {
    BatchedVertex base{};
    // Stored as the signed integer that the layout's GL_INT attribute 3 reads.
    base.texture_slot = static_cast<std::int32_t>(slot);
    base.pass_id = r.pass_id;
    base.extra[0] = r.extra[0];
    base.extra[1] = r.extra[1];
    base.extra[2] = r.extra[2];
    std::array<BatchedVertex, 4> out;
    fill_colour_and_geometry(base, r.color, r.depth, quad_geometry(r, texture, view), out);
    return out;
}

std::array<SimpleVertex, 4> quad_vertices(const SimpleDrawRecord& r, const ResolvedTexture& texture,
                                          const ViewTransform& view) {
    SimpleVertex base{};
    std::array<SimpleVertex, 4> out;
    fill_colour_and_geometry(base, r.color, r.depth, quad_geometry(r, texture, view), out);
    return out;
}

}  // namespace kiln::klr
