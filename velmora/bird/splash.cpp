/*
 * Draws a one-frame splash screen. It shows the SDL window, switching to fullscreen first when
 * asked, and clears it. It then uploads the first frame of the splash animation as a texture and
 * draws it as one quad with a built-in shader. The view is centred, with a fixed width and a
 * height that follows the window's aspect. Finally it swaps buffers and removes the texture. A
 * missing or failed image leaves only the cleared frame; a non-SDL window or a failed shader logs
 * an error and draws nothing.
 */
#include "velmora/bird/splash.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "anvil/util/spdlog.hpp"

#include "anvil/util/named_logger.hpp"
#include "kiln/kla/animation.hpp"
#include "kiln/kla/image_loader.hpp"
#include "kiln/kla/offset.hpp"
#include "kiln/klr/batcher/batch_generator.hpp"
#include "kiln/klr/batcher/batched_vertex.hpp"
#include "kiln/klr/buffers.hpp"
#include "kiln/klr/framebuffer.hpp"
#include "kiln/klr/ring_buffer.hpp"
#include "kiln/klr/shader_program.hpp"
#include "kiln/klr/texture.hpp"
#include "kiln/klr/texture_unit.hpp"
#include "kiln/sdl_backend/window.hpp"

namespace velmora::bird {

namespace {

namespace kla = kiln::kla;
namespace kle = kiln::kle;
namespace klr = kiln::klr;

spdlog::logger& bird_log() { return anvil::named_logger("velmora::bird"); }

constexpr std::string_view kVertexShader = R"(layout (location = 0) in vec3 a_Pos;
layout (location = 1) in vec4 a_Color;
layout (location = 2) in vec2 a_TexCoord;
out vec2 v_TexCoords;
out vec4 v_Color;
void main() {
    v_TexCoords = a_TexCoord;
    v_Color = a_Color;
    gl_Position = vec4(a_Pos, 1.0);
}
)";

constexpr std::string_view kFragmentShader = R"(in vec2 v_TexCoords;
in vec4 v_Color;
out vec4 FragColor;
uniform sampler2D u_Texture;
void main() {
    FragColor = texture(u_Texture, v_TexCoords) * v_Color;
}
)";

// One quad's vertices take 4 × 36 bytes.
constexpr std::size_t kVertexBytes = 4 * sizeof(klr::SimpleVertex);

// A view of `view` units centred on the origin, y down, to clip space.
klr::ViewTransform centred_view(SplashView view) {
    klr::ViewTransform t;
    // Maps x from ±width/2 to ±1 and flips y so it grows downward; with a width of 320, x = 160
    // lands at 1.
    t.m = {2.0f / view.width, 0.0f, 0.0f, -2.0f / view.height};
    t.t = {0.0f, 0.0f};
    return t;
}

// Uploads the first frame of the splash animation; none when it or its image is missing.
struct SplashImage {
    klr::ResolvedTexture texture;
    klr::SimpleDrawRecord record;
};

std::optional<SplashImage> upload_splash(const klr::GlRenderer& renderer, const kla::AssetDatabase& db) {
    const auto* entry = db.get<kla::AnimationAsset>(kSplashAnimation);
    // The image is read through the database's loader, so a database without one cannot give a
    // splash.
    if (!entry || !entry->payload.animation || !db.has_loader()) return std::nullopt;
    const kla::Animation& animation = *entry->payload.animation;
    // An animation with no frames has nothing to show.
    if (animation.frame_len == 0) return std::nullopt;
    const auto reader = db.loader().binary_reader();
    // False here means the files this read touches are not kept as source files.
    kla::DataFileContext context(*reader, entry->meta_path, false);
    auto image = kla::load_image(context);
    if (!image) {
        bird_log().warn("splash image not loaded: {}", image.error().render());
        return std::nullopt;
    }
    // Nearest filtering with clamped edges keeps the frame's pixels sharp and stops sampling from
    // wrapping past the frame's border.
    const klr::TextureUpload upload = klr::TextureUpload::from_bin(*image, klr::ChannelKind::Srgba8, kla::TextureWrap::Clamp,
                                                                   kla::TextureFilterKind::Nearest,
                                                                   kla::TextureFilterKind::Nearest);
    const kla::TextureId id{kSplashAnimation, 0};
    const kla::UVec2 frame = animation.frame_size;
    auto key = renderer.textures().borrow_mut()->insert_texture(
        renderer.context(), "splash", upload, klr::RegionPlacement{id, klr::kUntrimmed, {0, 0}, frame});
    if (!key) {
        bird_log().warn("splash image not uploaded: {}", key.error().render());
        return std::nullopt;
    }
    // The drawable texture comes from a lookup by id after the insert; if the lookup fails, the
    // image is dropped.
    auto resolved = renderer.textures().borrow()->get(id);
    if (!resolved) return std::nullopt;
    SplashImage out{*resolved, {}};
    // The origin point as a fraction of the frame from its top-left corner, negated (the offset
    // comes as a translation whose vertical part counts up from the bottom edge).
    const float fw = float(std::max<std::uint32_t>(frame.x, 1)), fh = float(std::max<std::uint32_t>(frame.y, 1));
    const auto [ox, oy] = kla::offset_in_pixels(animation.offset, float(frame.x), float(frame.y));
    out.record.texture = id;
    out.record.src = klr::SourceRect{0, 0, frame.x, frame.y};
    out.record.width = float(frame.x);
    out.record.height = float(frame.y);
    out.record.origin = {ox / fw, -(float(frame.y) + oy) / fh};
    // Opaque white, so the shader's multiply leaves the texture's colours unchanged.
    out.record.color = 0xFFFFFFFFu;
    // Placed at the view's origin, which is the screen centre.
    out.record.x = 0.0f;
    out.record.y = 0.0f;
    return out;
}

}  // namespace

SplashView splash_view(std::uint32_t width, std::uint32_t height) {
    const float w = float(std::max<std::uint32_t>(width, 1));
    return SplashView{kSplashViewWidth, kSplashViewWidth * (float(height) / w)};
}

void show_splash(const klr::GlRenderer& renderer, const kla::AssetDatabase& db, kle::Window& window,
                 const kle::WindowMode& placement, std::uint32_t clear_color) {
    // Showing and swapping go through the SDL window, so any other window kind gets no splash.
    auto* sdl = kle::downcast<kiln::sdl_backend::SdlWindow>(window);
    if (!sdl) {
        bird_log().error("failed to show splash screen because unexpected sdl window");
        return;
    }
    sdl->show();
    // The mode is set and synced before the pixel size is read below, so the framebuffer and view
    // match the fullscreen size.
    if (placement.kind == kle::WindowMode::Kind::Fullscreen) {
        (void)window.set_mode(placement);
        sdl->sync();
    }

    const klr::GlContext& context = renderer.context();
    auto shader = klr::ShaderProgram::compile(context, kVertexShader, kFragmentShader);
    if (!shader) {
        bird_log().error("failed to show splash screen because failed to compile bird shader");
        return;
    }

    // The ring holds exactly one quad's vertices, which is all this frame draws.
    klr::RingBuffer vertices(context, kVertexBytes);
    klr::IndexBuffer indices(context);
    {
        // Two triangles that share the 0–2 diagonal make up the quad.
        const std::array<std::uint32_t, 6> quad{0, 1, 2, 2, 3, 0};
        indices.bind().upload(std::as_bytes(std::span(quad)), GL_STATIC_DRAW);
    }

    const kla::UVec2 pixels = window.size_in_pixels();
    // For a 1920×1080 window, the view is kSplashViewWidth wide and kSplashViewWidth × 0.5625
    // high.
    const SplashView view = splash_view(pixels.x, pixels.y);
    (void)klr::bind_default_framebuffer_sized(context, pixels.x, pixels.y);
    renderer.handle().clear_srgb(clear_color);

    const std::optional<SplashImage> image = upload_splash(renderer, db);
    // A buffer is taken from the ring even when there is no image, so the fence below always
    // follows an advance.
    const klr::VertexBuffer& buffer = vertices.advance();
    if (image) {
        const std::array<klr::SimpleVertex, 4> quad = klr::quad_vertices(image->record, image->texture, centred_view(view));
        const klr::BoundBuffer bound = buffer.bind();
        bound.write(0, std::as_bytes(std::span(quad)));
        klr::vertex_layout_simple(bound);
        const klr::BoundBuffer bound_indices = indices.bind();
        shader->bind();
        (void)shader->set_uniform_1i("u_Texture", 0);
        // Unit 0 matches the value given to u_Texture just above.
        klr::bind_texture_unit(context, image->texture.texture, *klr::TextureUnit::from_index(0));
        context.gl->draw_elements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    }
    vertices.fence();
    window.swap_buffers();

    // The texture is removed only after the swap, and only when it was uploaded, so its id does
    // not stay in the renderer's texture store.
    if (image) renderer.textures().borrow_mut()->remove(kla::TextureId{kSplashAnimation, 0});
}

}  // namespace velmora::bird
