#include "velmora/world/draw_flush.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "anvil/util/fatal.hpp"
#include "anvil/util/named_logger.hpp"
#include "anvil/util/saturate.hpp"
#include "kiln/klr/texture_unit.hpp"

namespace velmora::world {

namespace {

spdlog::logger& draw_log() { return anvil::named_logger("velmora::draw_state"); }

// The texture units of a segment's texture uniforms; 0 … 11 carry the batch's samplers.
constexpr std::uint32_t kFirstUniformUnit = 12;
constexpr std::uint32_t kLastUniformUnit = 15;

// A batch of more texture runs than this is drawn at once with the shader that samples any of
// its textures, rather than as one draw per run.
constexpr std::size_t kMostRunDraws = 16;

// The default shader's special passes; every other pass id draws the tinted texel.
constexpr std::int32_t kFirstSpecialPass = 1;
constexpr std::int32_t kLastSpecialPass = 11;

klr::TextureUnit unit(std::uint32_t index) {
    auto u = klr::TextureUnit::from_index(index);
    if (!u) anvil::fatal("texture unit out of range");
    return *u;
}

bool touches_window_or_staging(RenderTarget t) {
    return t == RenderTarget::WindowFramebuffer || t == RenderTarget::Staging;
}

// Whether the command draws on, clears, or copies from or into the window or `Staging`.
bool touches_window_or_staging(const DrawCommand& command) {
    if (const auto* segment = std::get_if<SegmentCommand>(&command))
        return segment->end > segment->start && touches_window_or_staging(segment->state.target);
    if (const auto* clear = std::get_if<ClearCommand>(&command)) return touches_window_or_staging(clear->target);
    if (const auto* blit = std::get_if<BlitCommand>(&command))
        return touches_window_or_staging(blit->src) || touches_window_or_staging(blit->dst);
    return false;
}

// The index of the last command that touches the window or `Staging`; the number of commands
// when none does.
std::size_t last_window_or_staging_command(std::span<const DrawCommand> commands) {
    for (std::size_t i = commands.size(); i-- > 0;)
        if (touches_window_or_staging(commands[i])) return i;
    return commands.size();
}

}  // namespace

std::optional<std::uint64_t> StoreTextureIdentity::texture_of(kla::TextureId id) const {
    const auto store = textures_->borrow();
    const auto found = store->get(id);
    if (!found) return std::nullopt;
    return klr::texture_key_bits(found->key);
}

klr::ViewTransform view_transform(const kle::OrthoProjection& camera) {
    klr::ViewTransform t;
    t.m = camera.matrix;
    const float px = camera.position.x, py = camera.position.y;
    t.t = {t.m[0] * -px + t.m[2] * -py + camera.translation.x, t.m[1] * -px + t.m[3] * -py + camera.translation.y};
    return t;
}

klr::ScissorRect scissor_in_pixels(const ScissorRect& rect, kle::Vec2 view_size, kla::UVec2 target_size) {
    const double sx = static_cast<double>(target_size.x) / static_cast<double>(view_size.x);
    const double sy = static_cast<double>(target_size.y) / static_cast<double>(view_size.y);
    // The view's height as a whole number, then the rectangle's bottom edge measured from it.
    const double view_height = static_cast<double>(anvil::util::saturating_cast<std::int64_t>(view_size.y));
    const double bottom = view_height - (static_cast<double>(rect.y) + static_cast<double>(rect.h));
    constexpr auto kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    return klr::ScissorRect{
        anvil::util::saturating_cast<std::int32_t>(rect.x * sx),
        anvil::util::saturating_cast<std::int32_t>(bottom * sy),
        static_cast<std::int32_t>(std::min(anvil::util::saturating_cast<std::uint32_t>(rect.w * sx), kMaxSide)),
        static_cast<std::int32_t>(std::min(anvil::util::saturating_cast<std::uint32_t>(rect.h * sy), kMaxSide)),
    };
}

DrawStateGpu::DrawStateGpu(std::shared_ptr<klr::GlRenderer> renderer)
    : renderer_(std::move(renderer)),
      ring_(renderer_->context(), kVertexBufferBytes, GL_STREAM_DRAW),
      index_buffer_(renderer_->context()),
      identity_(renderer_->shared_textures()) {
    for (std::size_t i = 0; i < klr::RingBuffer::kBuffers; ++i) {
        // Each buffer gets the vertex layout once at creation; the flush sets it again when it
        // binds a buffer, as the vertex array holds one layout at a time.
        klr::vertex_layout_batched(ring_.advance().bind());
    }
    std::vector<std::uint32_t> indices(std::size_t{kQuadCapacity} * 6);
    klr::quad_indices(0, indices);
    index_buffer_.bind().upload(std::as_bytes(std::span<const std::uint32_t>(indices)), GL_STATIC_DRAW);
}

// The state of one flush: the camera copy, what is bound, where the vertex cursor stands.
struct DrawStateGpu::Pass {
    Pass(DrawStateGpu& gpu, const DrawState& draw_state, const FlushView& view, const klr::TextureManager& textures)
        : gpu(gpu),
          draw_state(draw_state),
          view(view),
          textures(textures),
          pipeline(gpu.renderer_->handle()),
          camera(view.camera) {}

    DrawStateGpu& gpu;
    const DrawState& draw_state;
    const FlushView& view;
    const klr::TextureManager& textures;
    klr::PipelineHandle pipeline;
    kle::OrthoProjection camera;
    std::optional<RenderTarget> bound_target;
    kla::UVec2 target_size;
    std::optional<std::uint32_t> bound_shader;
    GLuint bound_program = 0;  // the program GL has bound, the segment's shader or a specialisation
    // Whether a specialisation of the segment's shader has the segment's uniforms yet.
    bool one_texture_ready = false, plain_ready = false;
    std::uint32_t cursor = 0;
    std::array<GLuint, klr::kBatchTextureSlots> unit_textures{};  // what units 0 … 11 hold in this flush
    bool warned_texture_uniforms = false;
    // The window holds exactly the colour of `Staging`: its last change was a whole copy of
    // `Staging` that kept the bytes, and neither has changed since.
    bool window_shows_staging = false;

    const klr::GlFunctions& gl() const { return pipeline.context().functions(); }

    void bind_vertex_buffer(const klr::VertexBuffer& buffer) {
        klr::vertex_layout_batched(buffer.bind());
        gpu.index_buffer_.bind();
        cursor = 0;
        ++gpu.stats_.vertex_buffers;
    }

    void bind_target(RenderTarget target) {
        if (bound_target == target) return;
        if (target == RenderTarget::WindowFramebuffer) {
            klr::bind_default_framebuffer_sized(pipeline.context(), view.window_pixels.x, view.window_pixels.y);
            target_size = view.window_pixels;
            if (!gpu.window_format_) {
                GLint encoding = GL_LINEAR, alpha_bits = 0;
                gl().get_framebuffer_attachment_parameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT,
                                                            GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
                gl().get_framebuffer_attachment_parameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT,
                                                            GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha_bits);
                gpu.window_format_ = WindowFormat{encoding == GL_SRGB, alpha_bits > 0};
            }
        } else {
            const klr::Framebuffer& surface = view.surfaces[static_cast<std::size_t>(target)];
            surface.bind_with_viewport();
            target_size = surface.size();
        }
        bound_target = target;
    }

    void apply_pipeline(const GpuState& s) {
        klr::PipelineState cache = pipeline.pipeline_state();
        if (!s.blend) {
            if (cache.blend_src != klr::kBlendOff) pipeline.disable(klr::Capability::Blend);
        } else if (!s.blend->alpha) {
            if (cache.blend_src != s.blend->src || cache.blend_dst != s.blend->dst ||
                cache.blend_src_alpha != klr::kBlendSinglePair)
                pipeline.set_blend_func(s.blend->src, s.blend->dst);
        } else if (cache.blend_src != s.blend->src || cache.blend_dst != s.blend->dst ||
                   cache.blend_src_alpha != s.blend->alpha->src || cache.blend_dst_alpha != s.blend->alpha->dst) {
            pipeline.set_blend_func_separate(s.blend->src, s.blend->dst, s.blend->alpha->src, s.blend->alpha->dst);
        }

        if (cache.framebuffer_srgb != s.srgb_blending) pipeline.set_framebuffer_srgb(s.srgb_blending);

        if (s.scissor) {
            const klr::ScissorRect rect = scissor_in_pixels(*s.scissor, camera.size, target_size);
            cache = pipeline.pipeline_state();
            if (!cache.scissor_enabled || cache.scissor != rect)
                pipeline.set_scissor(rect.x, rect.y, static_cast<std::uint32_t>(rect.width),
                                     static_cast<std::uint32_t>(rect.height));
        } else if (cache.scissor_enabled) {
            pipeline.disable(klr::Capability::ScissorTest);
        }

        if (!s.depth) {
            if (pipeline.pipeline_state().depth_func != klr::kDepthOff) pipeline.disable(klr::Capability::DepthTest);
        } else {
            if (pipeline.pipeline_state().depth_func != s.depth->func) pipeline.set_depth_func(s.depth->func);
            if (pipeline.pipeline_state().depth_mask != s.depth->write) pipeline.set_depth_mask(s.depth->write);
        }

        if (pipeline.pipeline_state().color_mask != s.color_mask) pipeline.set_color_mask(s.color_mask);

        if (!s.stencil) {
            if (pipeline.pipeline_state().stencil_func != klr::kStencilOff)
                pipeline.disable(klr::Capability::StencilTest);
        } else {
            const StencilState& st = *s.stencil;
            cache = pipeline.pipeline_state();
            if (cache.stencil_func == klr::kStencilOff || cache.stencil_sfail != st.ops.fail ||
                cache.stencil_dpfail != st.ops.depth_fail || cache.stencil_dppass != st.ops.pass)
                pipeline.set_stencil_op(st.ops.fail, st.ops.depth_fail, st.ops.pass);
            cache = pipeline.pipeline_state();
            if (cache.stencil_func != st.func || cache.stencil_mask != st.mask || cache.stencil_ref != st.ref)
                pipeline.set_stencil_func(st.func, st.mask, st.ref);
        }
    }

    const BuiltinShader& bind_shader(std::uint32_t index) {
        const ShaderTable& shaders = *view.shaders;
        if (index >= shaders.size()) anvil::fatal("invalid key");
        const BuiltinShader& shader = shaders[index];
        if (bound_shader != index || bound_program != shader.program.name()) use(shader.program);
        bound_shader = index;
        return shader;
    }

    void use(const klr::ShaderProgram& program) {
        program.bind();
        bound_program = program.name();
    }

    // Sets the segment's uniforms on the bound program. A specialisation lacks the uniforms its
    // stage does not read (`lenient`): those are left out, as the full program has taken them.
    void apply_uniforms(const GpuState& s, const klr::ShaderProgram& program, bool lenient = false) {
        std::uint32_t next_unit = kFirstUniformUnit;
        for (const UniformEntry& entry : s.uniforms) {
            const std::string_view name = draw_state.uniform_name(entry.name);
            const UniformValue& value = entry.value;
            anvil::Result<void, klr::UniformError> set{};
            switch (uniform_kind(value)) {
                case UniformKind::Int: set = program.set_uniform_i32(name, std::get<std::int32_t>(value)); break;
                case UniformKind::Float: set = program.set_uniform_1f(name, std::get<float>(value)); break;
                case UniformKind::Vec2: {
                    const auto& v = std::get<UniformVec2>(value);
                    set = program.set_uniform_2f(name, v.x, v.y);
                    break;
                }
                case UniformKind::Vec3: {
                    const auto& v = std::get<UniformVec3>(value);
                    set = program.set_uniform_3f(name, v.x, v.y, v.z);
                    break;
                }
                case UniformKind::Vec4: {
                    const auto& v = std::get<UniformVec4>(value);
                    set = program.set_uniform_4f(name, v.x, v.y, v.z, v.w);
                    break;
                }
                case UniformKind::Texture: {
                    const kla::TextureId id = std::get<kla::TextureId>(value);
                    if (!textures.has_regions() || !textures.lookup(id)) continue;  // unknown: skipped
                    if (next_unit > kLastUniformUnit) {
                        if (!lenient) ++gpu.stats_.skipped_texture_uniforms;
                        if (!warned_texture_uniforms) {
                            draw_log().warn("a segment sets more than four texture uniforms; {:?} and later ones "
                                            "are skipped",
                                            name);
                            warned_texture_uniforms = true;
                        }
                        continue;
                    }
                    const auto texture = textures.get(id);
                    if (!texture) anvil::fatal(fmt::format("{} has no texture", id.debug()));
                    klr::bind_texture_unit(pipeline.context(), texture->texture, unit(next_unit));
                    if (!program.set_uniform_1i(name, static_cast<std::int32_t>(next_unit)) && !lenient)
                        anvil::fatal("uniform name does not exist");
                    ++next_unit;
                    continue;
                }
            }
            if (!set && !lenient) anvil::fatal(fmt::format("the shader has no uniform {:?}", name));
        }
    }

    void draw_records(const SegmentCommand& segment, const BuiltinShader& shader) {
        if (segment.end <= segment.start) return;
        const auto records = std::span<const klr::DrawRecord>(draw_state.records())
                                 .subspan(segment.start, segment.end - segment.start);
        const klr::ViewTransform transform = view_transform(camera);
        if (!gpu.generator_) gpu.generator_.emplace(records, textures, 0);
        klr::BatchGenerator& generator = *gpu.generator_;
        generator.reset(records, 0);
        klr::TextureSlots slots;
        bool idle = false;
        while (generator.cursor() < records.size()) {
            // Whole quads only: a batch ends when it reaches the capacity it is given.
            if ((kVertexCapacity - cursor) / 4 == 0) {
                // The rest of this buffer holds no quad: close its use with a fence and go on in
                // the next buffer, which waits for its own earlier use.
                gpu.ring_.fence();
                bind_vertex_buffer(gpu.ring_.advance());
            }
            const klr::Batch batch = generator.next_batch(slots, (kVertexCapacity - cursor) / 4 * 4);
            if (batch.vertices == 0 && batch.end == batch.start) {
                if (idle) anvil::fatal("we didn't do any work in the renderer -- we're going to infinite loop");
                idle = true;
                continue;
            }
            idle = false;  // records consumed since the last empty batch
            if (batch.vertices == 0) continue;  // only records of unknown images
            draw_batch(generator, batch, slots, transform, segment.state, shader);
        }
    }

    void draw_batch(const klr::BatchGenerator& generator, const klr::Batch& batch, const klr::TextureSlots& slots,
                    const klr::ViewTransform& transform, const GpuState& state, const BuiltinShader& shader) {
        const klr::VertexBuffer& buffer = gpu.ring_.current();
        const klr::BoundBuffer bound = buffer.bind();
        const std::span<std::byte> mapped =
            bound.map_range(std::size_t{cursor} * sizeof(klr::BatchedVertex),
                            std::size_t{batch.vertices} * sizeof(klr::BatchedVertex),
                            GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
        if (mapped.empty()) anvil::fatal("the vertex buffer could not be mapped");
        generator.write_vertices(batch, slots, transform,
                                 std::span<klr::BatchedVertex>(reinterpret_cast<klr::BatchedVertex*>(mapped.data()),
                                                               batch.vertices));
        bound.unmap();
        ++gpu.stats_.batches;

        const std::span<const klr::TextureRun> runs = generator.texture_runs();
        if (shader.one_texture && runs.size() <= kMostRunDraws) {
            for (const klr::TextureRun& run : runs) draw_run(run, slots, state, shader);
            cursor += batch.vertices;
            return;
        }
        const klr::ShaderProgram& program = shader.program;
        if (bound_program != program.name()) use(program);
        if (slots.count > 0) {
            if (!program.set_uniform_1iv("u_Textures", klr::sampler_slots(slots.count)))
                anvil::fatal("no uniform of given name found");
            for (std::uint32_t i = 0; i < klr::kBatchTextureSlots; ++i) {
                const GLuint name = slots.names[std::min(i, slots.count - 1)];
                if (unit_textures[i] == name) continue;
                klr::bind_texture_unit(pipeline.context(), name, unit(i));
                unit_textures[i] = name;
            }
        }
        gl().draw_elements_base_vertex(GL_TRIANGLES, static_cast<GLsizei>(batch.vertices / 4 * 6), GL_UNSIGNED_INT,
                                       nullptr, static_cast<GLint>(cursor));
        ++gpu.stats_.draw_calls;
        cursor += batch.vertices;
    }

    // One run of quads sampling one texture, with the shader's one-texture specialisation (the
    // plain pass's when no quad of the run takes a special pass), the texture on unit 0.
    void draw_run(const klr::TextureRun& run, const klr::TextureSlots& slots, const GpuState& state,
                  const BuiltinShader& shader) {
        const bool plain = shader.one_texture_plain &&
                           (run.pass_high < kFirstSpecialPass || run.pass_low > kLastSpecialPass);
        const klr::ShaderProgram& program = plain ? *shader.one_texture_plain : *shader.one_texture;
        if (bound_program != program.name()) {
            use(program);
            bool& ready = plain ? plain_ready : one_texture_ready;
            if (!ready) {
                apply_uniforms(state, program, true);
                ready = true;
            }
            if (!program.set_uniform_1iv("u_Textures", klr::sampler_slots(1)))
                anvil::fatal("no uniform of given name found");
        }
        const GLuint texture = slots.names[run.slot];
        if (unit_textures[0] != texture) {
            klr::bind_texture_unit(pipeline.context(), texture, unit(0));
            unit_textures[0] = texture;
        }
        gl().draw_elements_base_vertex(GL_TRIANGLES, static_cast<GLsizei>(run.quads * 6), GL_UNSIGNED_INT, nullptr,
                                       static_cast<GLint>(cursor + run.first * 4));
        ++gpu.stats_.draw_calls;
    }

    void run_segment(const SegmentCommand& segment) {
        const GpuState& s = segment.state;
        ++gpu.stats_.segments;
        if (!(s.view_size.x == 0.0f && s.view_size.y == 0.0f)) camera.set_size(s.view_size.x, s.view_size.y);
        constexpr float kNegInf = -std::numeric_limits<float>::infinity();
        if (!(s.view_pos.x == kNegInf && s.view_pos.y == kNegInf)) camera.position = s.view_pos;
        apply_pipeline(s);
        const BuiltinShader& shader = bind_shader(s.shader);
        apply_uniforms(s, shader.program);
        one_texture_ready = plain_ready = false;
        draw_records(segment, shader);
    }

    void run_clear(const ClearCommand& clear) {
        std::uint32_t mask = 0;
        if (clear.color) {
            pipeline.set_clear_color_srgb(*clear.color);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (clear.depth) {
            pipeline.set_clear_depth(*clear.depth);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if (clear.stencil) {
            pipeline.set_clear_stencil(*clear.stencil);
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        if (mask != 0) pipeline.clear(mask);
    }

    // Whether a whole copy of `Staging` into the window now would keep its bytes: a scissor box
    // limits a blit; with sRGB conversion on, a window that stores linear colour receives
    // `Staging` decoded.
    bool window_copy_keeps_staging() const {
        const klr::PipelineState state = pipeline.pipeline_state();
        return !state.scissor_enabled && (!state.framebuffer_srgb || (gpu.window_format_ && gpu.window_format_->srgb));
    }

    // Follows what the command did to the window and `Staging`.
    void track_window(const DrawCommand& command) {
        if (const auto* blit = std::get_if<BlitCommand>(&command)) {
            // Only what a copy writes changes either side.
            if (blit->dst == RenderTarget::WindowFramebuffer) {
                window_shows_staging = blit->src == RenderTarget::Staging && window_copy_keeps_staging();
            } else if (blit->dst == RenderTarget::Staging) {
                window_shows_staging = false;
            }
        } else if (touches_window_or_staging(command)) {
            window_shows_staging = false;
        }
    }

    bool stores_srgb(RenderTarget target) const {
        if (target != RenderTarget::WindowFramebuffer) return true;  // every surface is sRGB
        return gpu.window_format_ && gpu.window_format_->srgb;
    }

    // `last` says that no later command of the frame draws on, clears or copies from or into the
    // window or `Staging`.
    void run_blit(const BlitCommand& blit, bool last) {
        // Between two sRGB framebuffers the conversion decodes and encodes every byte back to
        // itself; without it the copy is a plain one.
        const bool convert_off = pipeline.pipeline_state().framebuffer_srgb && stores_srgb(blit.src) &&
                                 stores_srgb(blit.dst);
        // The window's depth is read only by a later draw on it or a copy of it back into
        // `Staging` in this frame, and is undefined after the frame is shown. When this copy
        // leaves the window showing `Staging` and nothing later touches either, neither happens,
        // so the depth of `Staging` is not copied.
        const bool depth_unread = last && blit.src == RenderTarget::Staging &&
                                  blit.dst == RenderTarget::WindowFramebuffer && window_copy_keeps_staging();
        if (convert_off) pipeline.set_framebuffer_srgb(false);
        if (blit.src == RenderTarget::WindowFramebuffer) {
            klr::blit_from_window(pipeline.context(), 0, 0, view.window_pixels.x, view.window_pixels.y);
        } else {
            view.surfaces[static_cast<std::size_t>(blit.src)].blit_from(
                0, 0, depth_unread ? klr::BlitBuffers::Color : klr::BlitBuffers::ColorAndDepth);
            if (depth_unread) ++gpu.stats_.depth_copies_skipped;
        }
        if (convert_off) pipeline.set_framebuffer_srgb(true);
    }
};

void DrawStateGpu::flush(const DrawState& draw_state, const FlushView& view) {
    if (view.surfaces.size() != kSurfaceCount || view.shaders == nullptr)
        anvil::fatal("flush: the view needs the four surfaces and the shader table");
    stats_ = FlushStats{};
    klr::Framebuffer& staging = view.surfaces[static_cast<std::size_t>(RenderTarget::Staging)];

    if (view.text_manager) kle::upload_glyph_pages(*view.text_manager->borrow_mut(), *renderer_);
    staging.resize(view.window_pixels.x, view.window_pixels.y);
    const auto textures = renderer_->textures().borrow();  // shared, for the whole flush

    Pass pass(*this, draw_state, view, *textures);
    {
        const klr::SavedBinding saved = staging.bind_saving_previous();
        // The last frame may have ended with colour writes masked; the background clears all of
        // `Staging` (binding it reset the scissor box to its size).
        if (pass.pipeline.pipeline_state().color_mask != 0xF) pass.pipeline.set_color_mask(0xF);
        pass.pipeline.clear_srgb(view.background_color);
        klr::restore_framebuffer(saved);
    }
    pass.bind_vertex_buffer(ring_.advance());

    const std::span<const DrawCommand> commands = draw_state.commands();
    const std::size_t last_touch = last_window_or_staging_command(commands);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const DrawCommand& command = commands[i];
        pass.bind_target(command_target(command));
        if (const auto* segment = std::get_if<SegmentCommand>(&command)) pass.run_segment(*segment);
        else if (const auto* clear = std::get_if<ClearCommand>(&command)) pass.run_clear(*clear);
        else if (const auto* blit = std::get_if<BlitCommand>(&command)) pass.run_blit(*blit, i == last_touch);
        pass.track_window(command);
    }
    ring_.fence();

    // Keep the window's final picture for frames that draw nothing new. When the window's last
    // change copied `Staging` unchanged, `Staging` has its colour already; a window without
    // alpha reads back opaque, so only the alpha of `Staging` is set to one.
    stats_.window_copy_skipped = pass.window_shows_staging;
    pass.pipeline.set_framebuffer_srgb(false);
    {
        const klr::SavedBinding saved = staging.bind_saving_previous();
        if (!pass.window_shows_staging) {
            klr::blit_from_window(pass.pipeline.context(), 0, 0, view.window_pixels.x, view.window_pixels.y);
        } else if (!window_format_->alpha) {
            const std::uint8_t mask = pass.pipeline.pipeline_state().color_mask;
            pass.pipeline.set_color_mask(0x8);
            pass.pipeline.set_clear_color_srgb(0xFF000000u);
            pass.pipeline.clear(GL_COLOR_BUFFER_BIT);
            pass.pipeline.set_color_mask(mask);
        }
        klr::restore_framebuffer(saved);
    }
    pass.pipeline.set_framebuffer_srgb(true);
}

void DrawStateGpu::present_world_target(const FlushView& view) const {
    if (view.surfaces.size() != kSurfaceCount) anvil::fatal("present_world_target: the view needs the four surfaces");
    const klr::PipelineHandle pipeline = renderer_->handle();
    pipeline.set_framebuffer_srgb(false);
    const klr::SavedBinding saved =
        klr::bind_default_framebuffer(*renderer_, view.window_pixels.x, view.window_pixels.y);
    view.surfaces[static_cast<std::size_t>(RenderTarget::Staging)].blit_from(0, 0);
    klr::restore_framebuffer(saved);
    pipeline.set_framebuffer_srgb(true);
}

}  // namespace velmora::world
