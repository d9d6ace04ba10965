// Random bytes as an image file: the PNG and KTX2 loaders end in an image of the declared size or
// an error with a message; nothing crashes and no allocation exceeds the image limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kiln/kla/image_loader.hpp"

namespace {

void check(const kiln::kla::KlaResult<kiln::kla::AnimationBin>& r) {
    using namespace kiln::kla;
    if (!r) {
        if (r.error().message().empty()) std::abort();
        return;
    }
    if (r->levels.empty() || r->dimensions.x == 0 || r->dimensions.x > kMaxImageSide || r->dimensions.y > kMaxImageSide)
        std::abort();
    if (r->levels[0].size() != std::size_t{r->dimensions.x} * r->dimensions.y * 4) std::abort();
}

const kiln::kla::MetaPath& meta_path() {
    static const kiln::kla::MetaPath path = kiln::kla::MetaPath::make("fuzz.meta.toml").value();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check(kiln::kla::load_png(bytes, meta_path()));
    check(kiln::kla::load_ktx2(bytes));
    return 0;
}
