#pragma once
// The origin of a sprite frame: a horizontal and a vertical alignment, each a named edge or centre
// or a pixel amount.

#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>

#include "kiln/kla/toml_reader.hpp"

namespace kiln::kla {

struct HorizontalOffset {
    enum class Kind : std::uint8_t { Left, Middle, Right, Pixels };
    Kind kind = Kind::Left;
    float pixels = 0.0f;  // only for Kind::Pixels
    bool operator==(const HorizontalOffset&) const = default;
};

struct VerticalOffset {
    enum class Kind : std::uint8_t { Top, Middle, Bottom, Pixels };
    Kind kind = Kind::Top;
    float pixels = 0.0f;  // only for Kind::Pixels
    bool operator==(const VerticalOffset&) const = default;
};

struct Offset {
    HorizontalOffset horizontal;
    VerticalOffset vertical;
    bool operator==(const Offset&) const = default;
};

// The origin of a frame of `width` by `height` as a translation, y pointing up (the frame's top
// edge is at `height`; a vertical pixel amount counts down from it).
std::pair<float, float> offset_in_pixels(const Offset& offset, float width, float height);

// "Left"/"left", "Middle"/"middle"/"Center"/"center", "Right"/"right"; the integers 2147483647,
// 2147483646 and 2147483645 for the three; any other number is a pixel amount.
template <>
struct TomlRead<HorizontalOffset> {
    static TomlResult<HorizontalOffset> read(const TomlValue& v);
};

// As the horizontal one, with "Top", "Middle" and "Bottom".
template <>
struct TomlRead<VerticalOffset> {
    static TomlResult<VerticalOffset> read(const TomlValue& v);
};

template <>
struct TomlRecord<Offset> {
    static constexpr std::string_view name = "Offset";
    static constexpr auto fields = std::tuple{
        toml_field<&Offset::horizontal>("horizontal").or_default(),
        toml_field<&Offset::vertical>("vertical").or_default(),
    };
};
extern template TomlResult<Offset> read_record<Offset>(const TomlValue&);

}  // namespace kiln::kla
