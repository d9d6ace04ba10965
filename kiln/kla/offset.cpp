/*
 * Turns an anchor offset into a pixel shift, and reads each half of it from TOML as a named
 * spelling, an integer or a float.
 */
#include "kiln/kla/offset.hpp"

#include <cmath>
#include <cstdint>

namespace kiln::kla {

// Horizontal values count from the left edge; vertically, Top sits at `height` and Bottom at 0,
// and a pixel amount is measured down from the top as `height - pixels`.
std::pair<float, float> offset_in_pixels(const Offset& offset, float width, float height) {
    float x = 0.0f;
    switch (offset.horizontal.kind) {
        case HorizontalOffset::Kind::Left: x = 0.0f; break;
        case HorizontalOffset::Kind::Middle: x = width * 0.5f; break;
        case HorizontalOffset::Kind::Right: x = width; break;
        case HorizontalOffset::Kind::Pixels: x = offset.horizontal.pixels; break;
    }
    float y = 0.0f;
    switch (offset.vertical.kind) {
        case VerticalOffset::Kind::Top: y = height; break;
        case VerticalOffset::Kind::Middle: y = height * 0.5f; break;
        case VerticalOffset::Kind::Bottom: y = 0.0f; break;
        case VerticalOffset::Kind::Pixels: y = height - offset.vertical.pixels; break;
    }
    // Both coordinates are floored, then negated: width 10, height 7, Middle and Middle give 5 and
    // 3.5, returned as (-5, -3).
    return {-std::floor(x), -std::floor(y)};
}

namespace {

// Reads one half of an offset: `names` maps spellings to the three named kinds, `codes` are the
// integers that stand for them (in the same order).
template <class Half>
TomlResult<Half> read_half(const TomlValue& v, std::initializer_list<std::pair<std::string_view, typename Half::Kind>> names,
                           std::string_view value_expectation, std::string_view type_expectation) {
    using Kind = typename Half::Kind;
    switch (v.kind()) {
        case TomlKind::String:
            // Spellings must match exactly, so only the listed capitalisations are accepted; any
            // other string fails as an invalid value, not as an invalid type.
            for (const auto& [spelling, kind] : names)
                if (v.as_string() == spelling) return Half{kind, 0.0f};
            return anvil::unexpected(TomlError::invalid_value(v.found(), value_expectation, v.position()));
        case TomlKind::Integer: {
            const std::int64_t n = v.as_integer();
            // Only these three exact values become named kinds, the enum's values 0, 1 and 2, with
            // an amount of 0.
            if (n == 2147483647) return Half{static_cast<Kind>(0), 0.0f};
            if (n == 2147483646) return Half{static_cast<Kind>(1), 0.0f};
            if (n == 2147483645) return Half{static_cast<Kind>(2), 0.0f};
            // The low 32 bits as a signed amount.
            const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(n)));
            return Half{Kind::Pixels, static_cast<float>(low)};
        }
        case TomlKind::Float: return Half{Kind::Pixels, narrow_to_f32(v.as_float())};
        // Any other TOML kind fails as a wrong type.
        default: return anvil::unexpected(TomlError::invalid_type(v.found(), type_expectation, v.position()));
    }
}

}  // namespace

// "Center" and "center" are accepted as the same as Middle.
TomlResult<HorizontalOffset> TomlRead<HorizontalOffset>::read(const TomlValue& v) {
    using K = HorizontalOffset::Kind;
    return read_half<HorizontalOffset>(
        v,
        {{"Left", K::Left}, {"left", K::Left}, {"Middle", K::Middle}, {"middle", K::Middle}, {"Center", K::Middle},
         {"center", K::Middle}, {"Right", K::Right}, {"right", K::Right}},
        "`Left`, `Middle`, or `Right`", "an enum named `Left`, `Middle`, `Right`, or an `i32`");
}

TomlResult<VerticalOffset> TomlRead<VerticalOffset>::read(const TomlValue& v) {
    using K = VerticalOffset::Kind;
    return read_half<VerticalOffset>(
        v,
        {{"Top", K::Top}, {"top", K::Top}, {"Middle", K::Middle}, {"middle", K::Middle}, {"Center", K::Middle},
         {"center", K::Middle}, {"Bottom", K::Bottom}, {"bottom", K::Bottom}},
        "`Top`, `Middle`, or `Bottom`", "an enum named `Top`, `Middle`, `Bottom`, or an `i32`");
}

template TomlResult<Offset> read_record<Offset>(const TomlValue&);

}  // namespace kiln::kla
