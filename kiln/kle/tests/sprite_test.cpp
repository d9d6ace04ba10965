// The sprite draws: what each queues into the draw state, and their errors.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kiln/kle/components/sprite.hpp"

using namespace kiln;
using namespace kiln::kle;

namespace {

// The game's error type as the draws see it.
struct HostError {
    std::string text;
    explicit HostError(std::string t) : text(std::move(t)) {}
    // This implicit conversion is how a draw turns its own draw-state error into the game's error
    // type. The text is the type's message constant.
    HostError(DrawStateUnavailable) : text(DrawStateUnavailable::kMessage) {}
};

struct Queued {
    SpriteTransform transform;
    SpriteComponent sprite;
    SpriteDrawOptions options;
};

// The lent flag stands for whether the draw state is lent. While it is off, push_sprite refuses
// and records nothing.
class RecordingSink final : public SpriteSink {
public:
    bool lent = true;
    std::vector<Queued> queued;

    bool push_sprite(const SpriteTransform& t, const SpriteComponent& s, const SpriteDrawOptions& o) override {
        if (!lent) return false;
        queued.push_back({t, s, o});
        return true;
    }
    // The draws consult this even when they queue nothing, so a no-op draw still fails outside
    // draw events.
    bool available() const override { return lent; }
};

// Builds an animation of the given frame count, each frame 16 wide.
std::shared_ptr<kla::Animation> strip(std::uint32_t frames, std::uint32_t frame_height = 16) {
    auto a = std::make_shared<kla::Animation>();
    a->frame_len = frames;
    a->frame_size = {16, frame_height};
    a->duration = 0.1f;
    return a;
}

constexpr kla::AssetId kSprite{0x1f3a};
constexpr kla::Color kTint{10, 20, 30, 128};

// Each call returns a lookup that succeeds with the same shared animation and kSprite. missing
// returns a lookup that fails with a fixed error text.
auto found(std::shared_ptr<kla::Animation> a) {
    return [a]() { return anvil::Result<ResolvedSprite, HostError>(ResolvedSprite{a, kSprite}); };
}

auto missing() {
    return []() -> anvil::Result<ResolvedSprite, HostError> {
        return anvil::unexpected(HostError("invalid asset id, required Animation"));
    };
}

// Every draw starts a new animator at the given frame, with its other fields at these values.
void expect_fresh_animator(const AnimatorState& s, std::uint32_t frame) {
    EXPECT_EQ(s, (AnimatorState{1.0f, 0.0f, frame, false}));
}

}  // namespace

TEST(SpriteDraw, DrawUsesTheCallingInstancesScaleAndColour) {
    RecordingSink sink;
    auto a = strip(4);
    auto instance = [a]() {
        return anvil::Result<InstanceSprite, HostError>(InstanceSprite{{a, kSprite}, {2.0f, -1.0f}, kTint});
    };
    ASSERT_TRUE(SpriteComponent::draw(instance, sink, 5, Vec2{10, 20}, Vec2{-0.5f, -0.5f}));
    ASSERT_EQ(sink.queued.size(), 1u);
    const Queued& q = sink.queued[0];
    EXPECT_EQ(q.transform.x, 10.0f);
    EXPECT_EQ(q.transform.y, 20.0f);
    EXPECT_EQ(q.transform.x_scale, 2.0f);
    EXPECT_EQ(q.transform.y_scale, -1.0f);
    EXPECT_EQ(q.transform.angle, 0.0f);
    EXPECT_EQ(q.sprite.animation, a);
    EXPECT_EQ(q.sprite.id, kSprite);
    EXPECT_EQ(q.sprite.color, kTint);
    // The frame is the subimage modulo the frame count: 5 mod 4 = 1. The same rule gives 2 of 3 →
    // 2 and 3 of 2 → 1 in later tests.
    expect_fresh_animator(q.sprite.state, 1);  // subimage 5 of 4 frames
    EXPECT_EQ(q.options.anchor, (Vec2{-0.5f, -0.5f}));
    // Only the anchor is set among the options.
    EXPECT_FALSE(q.options.size || q.options.source || q.options.tiling || q.options.depth);
}

TEST(SpriteDraw, DrawExtScalesRotatesAndTints) {
    RecordingSink sink;
    ASSERT_TRUE(SpriteComponent::draw_ext(found(strip(3)), sink, 2, Vec2{1, 2}, Vec2{3, 4}, -90.0, kTint, std::nullopt));
    const Queued& q = sink.queued.at(0);
    EXPECT_EQ(q.transform.x_scale, 3.0f);
    EXPECT_EQ(q.transform.y_scale, 4.0f);
    // Degrees become radians in double, then float. The sign is kept, so -90 gives about -π/2.
    EXPECT_EQ(q.transform.angle, static_cast<float>(-90.0 * 0.017453292519943295));
    EXPECT_EQ(q.sprite.color, kTint);
    expect_fresh_animator(q.sprite.state, 2);
    EXPECT_FALSE(q.options.anchor);
}

TEST(SpriteDraw, DrawPartTurnsTheRectangleToRowsFromTheBottomClampedToTheFrame) {
    struct Case {
        std::uint32_t left, top, width, height;
        SpriteSourceRect expected;
        Vec2 position;  // the clamped part's top-left corner, drawn at (5, 6) unclamped
    };
    // For a 16-high frame, the source is (left, 16 - (top + height), left + width, 16 - top). The
    // first row traces to (2, 16 - 8 = 8, 6, 13). In the third row, 16 - 20 clamps to 0 and the
    // top edge is 16 - 10 = 6.
    const Case cases[] = {
        {2, 3, 4, 5, {2, 8, 6, 13}, {5, 6}},
        {0, 0, 16, 16, {0, 0, 16, 16}, {5, 6}},
        // Reaching below the frame: only the rows inside are drawn, where they would lie.
        {0, 10, 4, 10, {0, 0, 4, 6}, {5, 6}},
        // Starting left of nothing and above nothing is impossible, but past the right edge is
        // cut; a width near 2^32 does not wrap back into the frame.
        {12, 0, 4294967295u, 16, {12, 0, 16, 16}, {5, 6}},
        {0, 4, 16, 4294967295u, {0, 0, 16, 12}, {5, 6}},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        ASSERT_TRUE(SpriteComponent::draw_part(found(strip(1)), sink, 0, c.left, c.top, c.width, c.height,
                                               Vec2{5, 6}, kOpaqueWhite));
        const Queued& q = sink.queued.at(0);
        EXPECT_EQ(q.options.source, c.expected) << c.left << " " << c.top;
        // The anchor is always the part's corner, so the position stays (5, 6) even when clamping
        // cuts rows.
        EXPECT_EQ(q.options.anchor, (Vec2{0, 0}));
        EXPECT_EQ(q.transform.x, c.position.x);
        EXPECT_EQ(q.transform.y, c.position.y);
        EXPECT_EQ(q.transform.x_scale, 1.0f);
        EXPECT_EQ(q.sprite.color, kOpaqueWhite);
    }
}

TEST(SpriteDraw, DrawPartWhollyOutsideTheFrameQueuesNothing) {
    struct Case {
        std::uint32_t left, top, width, height;
    };
    // Each case starts at or past an edge of the 16 × 16 frame or has zero width or height.
    const Case cases[] = {{16, 0, 4, 4}, {0, 16, 4, 4}, {4294967295u, 0, 2, 2}, {0, 0, 0, 5}, {3, 3, 5, 0}};
    for (const Case& c : cases) {
        RecordingSink sink;
        EXPECT_TRUE(SpriteComponent::draw_part(found(strip(1)), sink, 0, c.left, c.top, c.width, c.height,
                                               Vec2{}, kOpaqueWhite));
        EXPECT_TRUE(sink.queued.empty());
        sink.lent = false;  // still a draw: outside draw events it fails
        EXPECT_FALSE(SpriteComponent::draw_part(found(strip(1)), sink, 0, c.left, c.top, c.width, c.height,
                                                Vec2{}, kOpaqueWhite));
    }
}

TEST(SpriteDraw, DrawStretchedExtGivesTheSize) {
    RecordingSink sink;
    ASSERT_TRUE(SpriteComponent::draw_stretched_ext(found(strip(2)), sink, 3, Vec2{1, 1}, Vec2{64, 32}, kTint,
                                                    Vec2{0, 0}));
    const Queued& q = sink.queued.at(0);
    // The stretched size travels in the options while the scale stays 1.
    EXPECT_EQ(q.options.size, (Vec2{64, 32}));
    EXPECT_EQ(q.options.anchor, (Vec2{0, 0}));
    EXPECT_EQ(q.transform.x_scale, 1.0f);
    expect_fresh_animator(q.sprite.state, 1);
}

TEST(SpriteDraw, WithoutADrawStateNothingIsQueued) {
    RecordingSink sink;
    sink.lent = false;
    auto result = SpriteComponent::draw_ext(found(strip(1)), sink, 0, Vec2{}, Vec2{1, 1}, 0.0, kTint, std::nullopt);
    ASSERT_FALSE(result);
    // This is the DrawStateUnavailable message carried through HostError's converting constructor.
    EXPECT_EQ(result.error().text, "`DrawState` was not available -- it is only available in draw events");
    EXPECT_TRUE(sink.queued.empty());
}

TEST(SpriteDraw, ALookupErrorComesBackUnchangedBeforeTheDrawState) {
    RecordingSink sink;
    sink.lent = false;
    // The sprite lookup runs first, so its error comes back even though the draw state is also
    // missing.
    auto result = SpriteComponent::draw_stretched_ext(missing(), sink, 0, Vec2{}, Vec2{1, 1}, kTint, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "invalid asset id, required Animation");
}

TEST(SpriteDraw, AnAnimationWithoutFramesQueuesNothing) {
    RecordingSink sink;
    // With zero frames nothing is queued, yet the draw still succeeds while the state is lent.
    // Unlent, it fails as any draw does.
    EXPECT_TRUE(SpriteComponent::draw_part(found(strip(0)), sink, 7, 0, 0, 1, 1, Vec2{}, kTint));
    EXPECT_TRUE(SpriteComponent::draw_ext(found(strip(0)), sink, 7, Vec2{}, Vec2{1, 1}, 0.0, kTint, std::nullopt));
    EXPECT_TRUE(sink.queued.empty());
    sink.lent = false;
    auto result = SpriteComponent::draw_ext(found(strip(0)), sink, 0, Vec2{}, Vec2{1, 1}, 0.0, kTint, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "`DrawState` was not available -- it is only available in draw events");
}
