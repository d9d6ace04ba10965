/*
 * Defines a test kind, Thing, with two optional fields read from `asset_properties`, plus two
 * asset containers that share it and a loader that fills either one. thing_registry adds both
 * kinds to the engine's own kinds, thing_meta writes meta file text for them, and LogCapture
 * copies the asset database's log lines into a string for as long as it lives.
 */
#pragma once
// Small asset kinds for exercising the database without the engine's own kinds.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/log.hpp"

namespace kiln::kla::testing {

struct Thing {
    std::int64_t value = 0;
    bool read_data = false;
};

}  // namespace kiln::kla::testing

template <>
struct kiln::kla::TomlRecord<kiln::kla::testing::Thing> {
    static constexpr std::string_view name = "Thing";
    // Both fields may be absent, in which case they take their defaults of 0 and false.
    static constexpr auto fields = std::tuple{
        toml_field<&kiln::kla::testing::Thing::value>("value").or_default(),
        toml_field<&kiln::kla::testing::Thing::read_data>("read_data").or_default(),
    };
};

namespace kiln::kla::testing {

struct ThingAsset {
    static constexpr std::string_view kind_name = "Thing";
    using Shared = Thing;
    std::shared_ptr<Thing> thing;
    std::string data;  // the "txt" data file, when asked to read it
    std::shared_ptr<Thing>& shared() { return thing; }
    const std::shared_ptr<Thing>& shared() const { return thing; }
};

struct OtherAsset {
    static constexpr std::string_view kind_name = "Other";
    // OtherAsset shares Thing with ThingAsset but is flagged as an engine kind and has no data
    // field, so its loader keeps no text.
    static constexpr bool engine_kind = true;
    using Shared = Thing;
    std::shared_ptr<Thing> thing;
    std::shared_ptr<Thing>& shared() { return thing; }
    const std::shared_ptr<Thing>& shared() const { return thing; }
};

// Fails on an asset_properties error or a negative value before any data file is read. When
// read_data is set, the `txt` file beside the meta file is read through the context, and
// KEEP_SOURCE_FILES in flags is passed on to that context. take_read_files() then hands every file
// read to the entry.
template <class Payload>
KlaResult<std::unique_ptr<ErasedAssetEntry>> load_thing(std::unique_ptr<BinaryReader> reader, MetaProperties meta,
                                                        std::string text, MetaPath meta_path, LoadFlags flags) {
    auto props = parse_asset_properties<Thing>(text);
    if (!props) return anvil::unexpected(std::move(props).error());
    if (props->value < 0) return anvil::unexpected(anvil::util::ErrorReport("negative value"));
    DataFileContext context(*reader, meta_path, has_flag(flags, KEEP_SOURCE_FILES));
    std::string data;
    if (props->read_data) {
        auto text_file = read_data_file_with_ext(context, "txt");
        if (!text_file) return anvil::unexpected(std::move(text_file).error());
        data = std::move(*text_file);
    }
    Payload payload{};
    payload.thing = std::make_shared<Thing>(*props);
    // Only payloads with a `data` member receive the text; OtherAsset has none, so this branch is
    // dropped at compile time.
    if constexpr (requires { payload.data; }) payload.data = std::move(data);
    return make_entry(std::move(meta), std::move(meta_path), context.take_read_files(), std::move(payload));
}

inline AssetKindRegistry thing_registry() {
    AssetKindRegistry registry = AssetKindRegistry::with_engine_kinds();
    registry.register_kind("Thing", &load_thing<ThingAsset>);
    registry.add_container<ThingAsset>();
    registry.register_kind("Other", &load_thing<OtherAsset>);
    registry.add_container<OtherAsset>();
    return registry;
}

// The id is written in lower-case hex without leading zeros, so 26 gives `1a`, and props is
// appended as the body of the `asset_properties` table.
inline std::string thing_meta(std::uint64_t id, const std::string& kind, const std::string& props = "") {
    std::ostringstream out;
    out << "[meta_properties]\nid = \"" << std::hex << id << "\"\nasset_kind = \"" << kind << "\"\n\n[asset_properties]\n"
        << props;
    return out.str();
}

// Collects what the asset database logs while it lives.
class LogCapture {
public:
    // out_ is declared before sink_, so it exists when the sink is built around it. Each logged
    // line is the level name, a space and the message.
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
        sink_->set_pattern("%l %v");
        asset_database_log().sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& sinks = asset_database_log().sinks();
        // Removes this sink so the logger stops writing into out_ before out_ is destroyed.
        std::erase(sinks, sink_);
    }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace kiln::kla::testing
