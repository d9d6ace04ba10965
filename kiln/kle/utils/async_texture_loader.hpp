#pragma once
// Images left out of the start-up load, decoded in the background: `start` lists every atlas
// page and sprite strip without image data (those tagged "UI" first), one detached worker
// decodes them in that order and sends each over an unbounded queue, and `poll` uploads on the
// main thread whatever has arrived, never waiting.

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <tbb/concurrent_queue.h>

#include "kiln/kla/animation_bin.hpp"
#include "kiln/kla/asset_id.hpp"
#include "kiln/kla/meta_path.hpp"

namespace kiln::kla {
class AssetDatabase;
class BinaryReader;
}  // namespace kiln::kla
namespace kiln::klr {
class GlContext;
class TextureManager;
}  // namespace kiln::klr

namespace kiln::kle {

enum class PendingKind : std::uint8_t { Atlas, Animation };

struct PendingImage {
    kla::MetaPath meta_path;  // the image is read beside it
    std::set<std::string> tags;
    kla::AssetId id{};
    PendingKind kind = PendingKind::Animation;
};

struct DecodedImage {
    kla::AssetId id{};
    kla::AnimationBin image;
};

// What the worker and the main thread share.
struct DecodeChannel {
    tbb::concurrent_queue<DecodedImage> queue;
    std::atomic<bool> closed{false};         // the worker has sent its last image
    std::atomic<bool> receiver_gone{false};  // the loader is gone: the worker stops
};

// The images `start` would decode, in decoding order.
std::vector<PendingImage> collect_pending_images(const kla::AssetDatabase& db);

// The worker's body: decodes each image through `reader` and sends it. A decode failure is
// logged at ERROR, the logs are flushed and the process ends with code 1 at once.
void decode_pending_images(std::vector<PendingImage> pending, std::unique_ptr<kla::BinaryReader> reader,
                           std::shared_ptr<DecodeChannel> channel);

class AsyncTextureLoader {
public:
    // Collects the pending images and starts the detached worker.
    static AsyncTextureLoader start(const kla::AssetDatabase& db);
    // A loader fed by the caller (tests drive the channel themselves).
    explicit AsyncTextureLoader(std::shared_ptr<DecodeChannel> channel) : channel_(std::move(channel)) {}
    AsyncTextureLoader(AsyncTextureLoader&&) noexcept = default;
    AsyncTextureLoader& operator=(AsyncTextureLoader&&) noexcept = default;
    ~AsyncTextureLoader();

    // Uploads every image that has arrived, asking `keep_going()` after each; true once the
    // worker is done and every image is uploaded. With `check_dimensions` an image of the wrong
    // size stops the program.
    template <class KeepGoing>
    bool poll(const klr::GlContext& context, klr::TextureManager& textures, kla::AssetDatabase& db,
              bool check_dimensions, KeepGoing&& keep_going) {
        if (finished_) return true;
        DecodedImage decoded;
        for (;;) {
            if (!channel_->queue.try_pop(decoded)) {
                if (!channel_->closed.load(std::memory_order_acquire)) return false;
                // Everything the worker sent before it closed is visible now.
                if (!channel_->queue.try_pop(decoded)) {
                    finished_ = true;
                    return true;
                }
            }
            upload(context, textures, db, check_dimensions, std::move(decoded));
            if (!keep_going()) return false;
        }
    }

    bool finished() const { return finished_; }

private:
    void upload(const klr::GlContext& context, klr::TextureManager& textures, kla::AssetDatabase& db,
                bool check_dimensions, DecodedImage decoded);

    std::shared_ptr<DecodeChannel> channel_;
    bool finished_ = false;
};

}  // namespace kiln::kle
