/*
 * Reads the `meta_properties` table of a meta file and turns TOML failures into error reports.
 */
#include "kiln/kla/meta_file.hpp"

namespace kiln::kla {

KlaResult<MetaProperties> parse_meta_properties(std::string_view text) {
    auto r = read_toml_document<MetaPropertiesContainer>(text);
    if (!r) return anvil::unexpected(toml_report(std::move(r).error()));
    return std::move(r->meta_properties);
}

// The record reader for MetaProperties is instantiated once here, matching the header's extern
// declaration.
template TomlResult<MetaProperties> read_record<MetaProperties>(const TomlValue&);

}  // namespace kiln::kla
