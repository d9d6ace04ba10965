/*
 * Generates Poisson-disc points for scripts using a background grid of square cells with side
 * radius ÷ √2, so each cell holds at most one sample. poisson_points_of checks its arguments and
 * places one random first point. It then repeatedly picks a random active sample and tries up to
 * kAttempts candidates between radius and 2 × radius away from it. A candidate is kept when it
 * lies inside the rectangle and no sample in the surrounding 5 × 5 cells is closer than the
 * radius; a parent whose attempts all fail leaves the active list. poisson_points converts the
 * result into a script array of [x, y] pairs.
 */
#include "velmora/runner/api/poisson.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "anvil/vm/array.hpp"
#include "anvil/vm/float_text.hpp"
#include "anvil/vm/limits.hpp"
#include "velmora/host/host_error.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::poisson {

namespace {

using anvil::unexpected;

constexpr float kSqrt2 = 1.4142135f;
constexpr float kTau = 6.2831855f;
constexpr int kAttempts = 30;
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// Builds "poisson_points: the <name> must be <needs>, found <value>", with the value in the VM's
// float display form.
vm::RuntimeError bad_argument(const char* name, const char* needs, float value) {
    std::string text = "poisson_points: the ";
    text += name;
    text += " must be ";
    text += needs;
    text += ", found ";
    vm::format_f32_display(text, value);
    return vm::RuntimeError(MessageError{std::move(text)});
}

// ⌈v⌉ as a cell count: saturating, NaN and negatives 0, then at least 1.
uint32_t cell_count(float v) {
    // Examples: 10.2 gives 11 cells; 0, negatives and NaN give 1, since c > 0 is false for NaN;
    // 5e9 saturates to UINT32_MAX.
    const float c = std::ceil(v);
    uint32_t n = 0;
    if (c >= 4294967295.0f) n = UINT32_MAX;
    else if (c > 0.0f) n = uint32_t(c);
    return n == 0 ? 1 : n;
}

// A cell coordinate of a point inside the rectangle, kept inside the grid against rounding.
uint32_t cell_of(float v, float cell, uint32_t count) {
    // A value below the width gives q below count in exact arithmetic, but float division can
    // round q up to count, so the clamp keeps it in the last cell. v = 3.0 with cell 0.7071 gives
    // q ≈ 4.24, cell 4.
    const float q = v / cell;
    uint32_t i = q > 0.0f ? uint32_t(q) : 0;
    return i < count ? i : count - 1;
}

}  // namespace

anvil::Result<std::vector<Point>, vm::RuntimeError> poisson_points_of(float width, float height, float radius,
                                                                      RandomSource& random) {
    // Radius 0 returns before width and height are checked, so any size is accepted with it.
    if (radius == 0.0f) return std::vector<Point>();
    // The negated comparison also rejects NaN.
    if (!(radius > 0.0f) || !std::isfinite(radius)) return unexpected(bad_argument("radius", "a finite number of 0 or more", radius));
    if (!(width > 0.0f) || !std::isfinite(width)) return unexpected(bad_argument("width", "a positive finite number", width));
    if (!(height > 0.0f) || !std::isfinite(height)) return unexpected(bad_argument("height", "a positive finite number", height));

    // The cell's diagonal equals the radius, so two samples can never share a cell. Width 10 with
    // radius 1 gives cell 0.7071 and ⌈14.14⌉ = 15 columns.
    const float cell = radius / kSqrt2;
    const uint32_t columns = cell_count(width / cell), rows = cell_count(height / cell);
    // The 64-bit product cannot overflow even when both counts saturate.
    const uint64_t cells = uint64_t(columns) * rows;
    if (cells > kMaxCells) {
        return unexpected(vm::RuntimeError(MessageError{
            "poisson_points: the radius is too small for the rectangle: its grid of " + std::to_string(cells) +
            " cells is beyond the limit of " + std::to_string(kMaxCells)}));
    }
    // Each cell holds a copy of its sample's position, NaN when empty (its distance test is false),
    // so the neighbourhood test reads the grid alone.
    std::vector<Point> grid(size_t(cells), Point{kNone, kNone});
    // samples holds every accepted point in acceptance order. active holds indices into samples of
    // the points that may still spawn candidates.
    std::vector<Point> samples;
    std::vector<uint32_t> active;
    const float r2 = radius * radius;

    const auto insert = [&](Point p) {
        const uint32_t index = uint32_t(samples.size());
        samples.push_back(p);
        active.push_back(index);
        // Row-major slot: row × columns + column.
        grid[size_t(cell_of(p.y, cell, rows)) * columns + cell_of(p.x, cell, columns)] = p;
    };
    const float x0 = random.next_f32() * width;
    const float y0 = random.next_f32() * height;
    insert(Point{x0, y0});

    while (!active.empty()) {
        // The parent is chosen uniformly among active samples, so the order of active does not
        // matter.
        const uint32_t k = random.next_below(uint32_t(active.size()));
        const Point parent = samples[active[k]];
        bool accepted = false;
        for (int attempt = 0; attempt < kAttempts && !accepted; ++attempt) {
            const float theta = random.next_f32() * kTau;
            // The top 24 bits give t in [0, 1), so the distance d is uniform in [radius, 2 ×
            // radius).
            const float t = float(random.next_u32() >> 8) * 0x1.0p-24f;
            const float d = (1.0f + t) * radius;
            const Point c{parent.x + d * std::cos(theta), parent.y + d * std::sin(theta)};
            // The half-open test matches cell_of, which assumes 0 ≤ v < extent.
            if (c.x < 0.0f || c.y < 0.0f || c.x >= width || c.y >= height) continue;
            // A candidate is refused when a sample in the 5 × 5 cells around its own lies closer
            // than the radius.
            const uint32_t col = cell_of(c.x, cell, columns), row = cell_of(c.y, cell, rows);
            // The column window is clamped to the grid; rows are bounded in the calls below.
            const uint32_t q0 = col >= 2 ? col - 2 : 0, q1 = col + 2 < columns ? col + 2 : columns - 1;
            const auto row_near = [&](uint32_t r) {
                const Point* line = grid.data() + size_t(r) * columns;
                bool hit = false;
                for (uint32_t q = q0; q <= q1; ++q) {
                    const float dx = line[q].x - c.x, dy = line[q].y - c.y;
                    hit |= dx * dx + dy * dy < r2;
                }
                return hit;
            };
            // Nearest rows first: a close sample is the usual reason to refuse.
            const bool near = row_near(row) || (row >= 1 && row_near(row - 1)) ||
                              (row + 1 < rows && row_near(row + 1)) || (row >= 2 && row_near(row - 2)) ||
                              (row + 2 < rows && row_near(row + 2));
            if (near) continue;
            insert(c);
            accepted = true;
        }
        // Swap-remove in O(1), which is allowed because the pick order does not depend on
        // positions in active.
        if (!accepted) {
            active[k] = active.back();
            active.pop_back();
        }
    }
    // The loop ends because each pass either adds a sample, at most one per cell, or removes an
    // active index.
    return samples;
}

anvil::Result<vm::Value, vm::RuntimeError> poisson_points(vm::Context& cx, Xy<float> size, float radius) {
    SystemRandom random;
    std::vector<Point> points = ANVIL_TRY(poisson_points_of(size.x, size.y, radius, random));
    // Checks the result size against the arena's array limits before any array is built.
    ANVIL_TRY(vm::check_array_length(cx.arena(), points.size(), points.size() * 3, "poisson_points result"));
    std::vector<vm::Value> out;
    out.reserve(points.size());
    for (const Point& p : points) {
        // Each point becomes a two-element array [x, y], widened to double.
        out.push_back(vm::Value::array(
            vm::Array::from_values(cx, {vm::Value::number(double(p.x)), vm::Value::number(double(p.y))})));
    }
    return vm::Value::array(vm::Array::from_values(cx, std::move(out)));
}

namespace {

const BuiltinRow kPoissonBuiltins[] = {
    VELMORA_API_BUILTIN(poisson, poisson_points),
};

}  // namespace

std::span<const BuiltinRow> poisson_builtins() { return kPoissonBuiltins; }

}  // namespace velmora::runner::api::poisson
