/*
 * Decodes, on a detached worker thread, the images of atlases and Animations that hold none, and
 * uploads them on the main thread. `collect_pending_images` lists atlases, then Animations not
 * tagged "manual-upload" and not placed in a pending atlas, and moves UI-tagged entries to the
 * front. `decode_pending_images` pushes each decoded image into a shared channel and marks the
 * channel closed at the end, stopping early once the loader's destructor marks the receiver gone.
 * `upload` turns one decoded image into a texture, then drops or keeps its pixels.
 */
#include "kiln/kle/utils/async_texture_loader.hpp"

#include <cstdlib>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"
#include "anvil/util/spdlog.hpp"
#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/image_loader.hpp"
#include "kiln/kla/log.hpp"
#include "kiln/kla/texture_atlas.hpp"
#include "kiln/kle/log.hpp"
#include "kiln/klr/texture_manager.hpp"

namespace kiln::kle {

namespace {

bool has_tag(const std::set<std::string>& tags, std::string_view tag) { return tags.find(std::string(tag)) != tags.end(); }

// An image of another size than its meta file's `dimensions` is a broken invariant when the
// caller checks; the world frame does not, and there the image is used as decoded: frames and
// placements past its edge show whatever the texture's wrap gives. The developer hears of it once,
// when the image arrives.
void check_image_size(const kla::AnimationBin& image, kla::UVec2 expected, const kla::MetaPath& meta_path,
                      bool check_dimensions, std::string_view what) {
    auto checked = kla::check_image_dimensions(image, expected);
    if (checked) return;
    // With the check on, a mismatch stops the program with the rendered error; otherwise it is
    // only a warning, with `what` appended.
    if (check_dimensions) anvil::fatal(checked.error().render());
    engine_log().warn("the image of {} is {} pixels, but its meta file gives `dimensions` {}{}", meta_path.debug(),
                      image.dimensions.text(), expected.text(), what);
}


}  // namespace

std::vector<PendingImage> collect_pending_images(const kla::AssetDatabase& db) {
    std::vector<PendingImage> pending;
    std::unordered_set<kla::AssetId> in_pending_atlas;
    db.container<kla::TextureAtlasAsset>().for_each([&](const kla::AssetEntry<kla::TextureAtlasAsset>& entry) {
        // An atlas that already holds its image needs no decoding.
        if (entry.payload.image) return;
        pending.push_back(PendingImage{entry.meta_path, {}, entry.id(), PendingKind::Atlas});
        // Each Animation placed in a pending atlas is recorded so that it is not decoded again on
        // its own; the atlas upload receives the placements.
        for (const auto& [texture, region] : entry.payload.atlas->placements) in_pending_atlas.insert(texture.animation);
    });
    db.container<kla::AnimationAsset>().for_each([&](const kla::AssetEntry<kla::AnimationAsset>& entry) {
        const kla::Animation& animation = *entry.payload.animation;
        if (entry.payload.image || has_tag(animation.tags, "manual-upload") || in_pending_atlas.contains(entry.id()))
            return;
        pending.push_back(PendingImage{entry.meta_path, animation.tags, entry.id(), PendingKind::Animation});
    });
    // Stable, so UI-tagged images come first while each group keeps its container order.
    std::stable_partition(pending.begin(), pending.end(),
                          [](const PendingImage& p) { return has_tag(p.tags, "UI"); });
    return pending;
}

void decode_pending_images(std::vector<PendingImage> pending, std::unique_ptr<kla::BinaryReader> reader,
                           std::shared_ptr<DecodeChannel> channel) {
    for (const PendingImage& image : pending) {
        kla::DataFileContext context(*reader, image.meta_path, false);
        auto decoded = kla::load_image(context);
        if (!decoded) {
            // The main thread is running scripts and GL: no destructor may run under it.
            // On one line, the cause with it: "path is `x.png`: Is a directory (os error 21)".
            kla::target_log("velmora::app")
                .error("the image of {} could not be decoded: {}", image.meta_path.debug(), decoded.error().one_line());
            spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
            // Every logger is flushed first because quick_exit skips the normal exit's cleanup.
            std::quick_exit(1);
        }
        // Checked after each decode: once the loader is gone, the worker returns without pushing
        // or closing the channel.
        if (channel->receiver_gone.load(std::memory_order_acquire)) return;
        channel->queue.push(DecodedImage{image.id, std::move(*decoded)});
    }
    // Reached only after every image was pushed; an early return on `receiver_gone` leaves it
    // unset.
    channel->closed.store(true, std::memory_order_release);
}

AsyncTextureLoader AsyncTextureLoader::start(const kla::AssetDatabase& db) {
    // The worker and the loader share the channel, so it lives until both let go of it.
    auto channel = std::make_shared<DecodeChannel>();
    std::vector<PendingImage> pending = collect_pending_images(db);
    std::unique_ptr<kla::BinaryReader> reader = db.loader().binary_reader();
    try {
        // Detached: nothing joins the thread, and the loader reaches it only through the channel.
        std::thread(decode_pending_images, std::move(pending), std::move(reader), channel).detach();
    } catch (const std::system_error&) {
        anvil::fatal("failed to spawn thread");
    }
    return AsyncTextureLoader(std::move(channel));
}

AsyncTextureLoader::~AsyncTextureLoader() {
    // Tells the worker to stop after its current image; the worker is not waited for.
    if (channel_) channel_->receiver_gone.store(true, std::memory_order_release);
}

void AsyncTextureLoader::upload(const klr::GlContext& context, klr::TextureManager& textures,
                                kla::AssetDatabase& db, bool check_dimensions, DecodedImage decoded) {
    // An id is looked up as an atlas first; only when it is none must it be an Animation, or the
    // program stops.
    if (auto* atlas = db.container<kla::TextureAtlasAsset>().find(decoded.id)) {
        const kla::TextureAtlas& settings = *atlas->payload.atlas;
        check_image_size(decoded.image, settings.dimensions, atlas->meta_path, check_dimensions, "");
        const auto upload = klr::TextureUpload::from_bin(decoded.image, klr::colour_kind(settings.srgb), settings.texture_wrap,
                                                         settings.filter_kind, settings.mipmap_filter_kind);
        auto inserted = textures.insert_atlas(context, atlas->meta_path.asset_name(), upload, settings.placements);
        if (!inserted) engine_log().error("{} was not uploaded: {}", atlas->meta_path.debug(), inserted.error().render());
        atlas->payload.image.reset();  // an atlas never keeps its pixels
        return;
    }
    auto* entry = db.container<kla::AnimationAsset>().find(decoded.id);
    if (!entry) anvil::fatal(fmt::format("a decoded image for {}, which is neither an atlas nor an Animation",
                                         kla::to_hex(decoded.id)));
    const kla::Animation& animation = *entry->payload.animation;
    check_image_size(decoded.image, animation.dimensions, entry->meta_path, check_dimensions,
                     fmt::format(" for {} frames of {}", animation.frame_len, animation.frame_size.text()));
    const auto upload = klr::TextureUpload::from_bin(decoded.image, klr::colour_kind(animation.srgb), animation.wrap,
                                                     animation.filter_kind, animation.mipmap_filter_kind);
    // A failed creation is only logged, and the pixels still go through the keep-or-drop choice
    // below.
    auto texture = klr::Texture::create(context, upload);
    if (texture) {
        texture->with_label(entry->meta_path.asset_name());
        textures.insert_animation_frames(std::move(*texture),
                                         klr::FrameLayout{animation.frame_size, animation.columns, animation.frame_len},
                                         decoded.id, 0, animation.frame_len);
    } else {
        engine_log().error("{} was not uploaded: {}", entry->meta_path.debug(), texture.error().render());
    }
    // Only Animations tagged "keep_texture_cpu" keep the decoded pixels; every other one drops
    // them, whether or not the upload succeeded.
    if (has_tag(animation.tags, "keep_texture_cpu")) entry->payload.image = std::move(decoded.image);
    else entry->payload.image.reset();
}

}  // namespace kiln::kle
