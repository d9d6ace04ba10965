#pragma once
// Reading `asset_properties` out of small meta texts, and what tests check of a failed read.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "kiln/kla/meta_file.hpp"

namespace velmora::assets::testing {

// A meta file: the `meta_properties` table inline on line 1, then `body` from line 5, so that
// `body` may begin with top-level keys.
inline std::string meta_text(std::string_view body) {
    return "meta_properties = { id = \"1\", asset_kind = \"X\" }\n# what follows is\n# the kind's part\n\n" +
           std::string(body) + "\n";
}

template <class P>
kiln::kla::KlaResult<P> read_props(std::string_view body) {
    return kiln::kla::parse_asset_properties<P>(meta_text(body));
}

// What a failed read must say: a part of the message, the key path, and the position (line 0:
// not checked).
struct ExpectedError {
    std::string message;
    std::string key_path;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

template <class P>
void expect_error(std::string_view body, const ExpectedError& want) {
    SCOPED_TRACE(std::string(body));
    auto r = read_props<P>(body);
    ASSERT_FALSE(r.has_value());
    const anvil::util::ErrorReport& e = r.error();
    const kiln::kla::TomlError* toml = e.cause<kiln::kla::TomlError>();
    ASSERT_NE(toml, nullptr) << r.error().render();
    EXPECT_NE(toml->message().find(want.message), std::string::npos) << toml->message();
    EXPECT_EQ(toml->key_path_text(), want.key_path);
    // Every error points into the text, and the text is attached for the rendering.
    EXPECT_TRUE(toml->position().known());
    ASSERT_NE(toml->source(), nullptr);
    EXPECT_EQ(*toml->source(), meta_text(body));
    if (want.line != 0) {
        EXPECT_EQ(toml->position().line, want.line);
        EXPECT_EQ(toml->position().column, want.column);
    }
}

}  // namespace velmora::assets::testing
