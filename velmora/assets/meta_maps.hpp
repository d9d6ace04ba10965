#pragma once
// Maps whose whole value must be a TOML table. Other maps of the meta files read a date-time as a
// table of one entry; these refuse it, expecting "a map". Entries keep document order.

#include <string>
#include <utility>

#include "kiln/kla/toml_reader.hpp"

namespace velmora::assets {

// How a refused value is named in "invalid type: {found}, expected a map".
std::string found_for_map(const kiln::kla::TomlValue& v);

// Reads every entry's value with `read_toml<V>`; an error gets the entry's key in its path.
template <class V>
kiln::kla::TomlResult<kiln::kla::TomlMap<V>> read_table_only_map(const kiln::kla::TomlValue& v) {
    if (!v.is(kiln::kla::TomlKind::Table))
        return anvil::unexpected(kiln::kla::TomlError::invalid_type(found_for_map(v), "a map", v.position()));
    const kiln::kla::TomlTable& table = v.as_table();
    kiln::kla::TomlMap<V> out;
    out.entries.reserve(table.size());
    for (const kiln::kla::TomlEntry& e : table) {
        auto r = kiln::kla::read_toml<V>(e.value);
        if (!r) return anvil::unexpected(std::move(std::move(r).error().in_key(e.key)));
        out.entries.emplace_back(e.key, std::move(*r));
    }
    return out;
}

}  // namespace velmora::assets
