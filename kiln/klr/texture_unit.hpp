#pragma once
// Texture units and the errors of setting uniforms.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "anvil/util/result.hpp"

namespace kiln::klr {

enum class UniformError : std::uint8_t {
    // The linked program has no location for the name.
    UniformDoesNotExist,
    // A texture unit number above 15.
    TextureUnitUsizeErr,
};

std::string_view uniform_error_text(UniformError error);

// One of the 16 texture units the renderer uses: 0..11 serve the batch's samplers, 12..15 extra
// textures of custom shaders.
class TextureUnit {
public:
    static constexpr std::uint32_t kCount = 16;

    static anvil::Result<TextureUnit, UniformError> from_index(std::size_t index) {
        if (index >= kCount) return anvil::unexpected(UniformError::TextureUnitUsizeErr);
        return TextureUnit(static_cast<std::uint32_t>(index));
    }
    std::uint32_t index() const { return index_; }

private:
    explicit TextureUnit(std::uint32_t index) : index_(index) {}
    std::uint32_t index_;
};

}  // namespace kiln::klr
