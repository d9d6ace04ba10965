#pragma once
// A texture store for recorder tests: ids mapped by hand to texture numbers.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "velmora/world/draw_state.hpp"

namespace velmora::world::testing {

class FakeTextures final : public TextureIdentity {
public:
    void map(kla::TextureId id, std::uint64_t texture) { textures_[id] = texture; }
    std::optional<std::uint64_t> texture_of(kla::TextureId id) const override {
        const auto it = textures_.find(id);
        if (it == textures_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::unordered_map<kla::TextureId, std::uint64_t> textures_;
};

}  // namespace velmora::world::testing
