/*
 * Declares the two audio bank kinds. Each has a small properties record that is read from the meta
 * file through its `TomlRecord` description. Each also has an asset payload that holds those
 * properties behind a shared pointer, together with the raw bank bytes. The loaders declared at
 * the end build these payloads.
 */
#pragma once
// The audio bank kinds: an FMOD Studio bank ("<name>.bank") and a strings bank
// ("<name>.strings.bank"), each read whole into memory for the audio engine.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "kiln/kla/asset_entry.hpp"
#include "kiln/kla/asset_loader.hpp"
#include "kiln/kla/toml_reader.hpp"

namespace kiln::kla {

struct AudioBank {
    bool load_sync = true;  // blocking load when true
    bool operator==(const AudioBank&) const = default;
};

struct AudioStrings {
    bool load_sync = true;  // required in the meta file
    bool operator==(const AudioStrings&) const = default;
};

template <>
struct TomlRecord<AudioBank> {
    static constexpr std::string_view name = "AudioBank";
    // `or_default` lets the meta file omit `load_sync`, which leaves the member's initializer of
    // true.
    static constexpr auto fields = std::tuple{toml_field<&AudioBank::load_sync>("load_sync").or_default()};
};

template <>
struct TomlRecord<AudioStrings> {
    static constexpr std::string_view name = "AudioStrings";
    // Unlike `AudioBank`'s field, this one has no `or_default`.
    static constexpr auto fields = std::tuple{toml_field<&AudioStrings::load_sync>("load_sync")};
};

// The payload kept in the database. `Shared` and `shared()` expose the properties pointer, and
// `bytes` is the whole bank file as read.
struct AudioBankAsset {
    static constexpr std::string_view kind_name = "AudioBank";
    static constexpr bool engine_kind = true;
    using Shared = AudioBank;

    std::shared_ptr<AudioBank> properties;
    std::vector<std::uint8_t> bytes;

    // Returns the stored pointer by reference, so callers can replace or share the properties
    // without copying the record.
    std::shared_ptr<AudioBank>& shared() { return properties; }
    const std::shared_ptr<AudioBank>& shared() const { return properties; }
};

struct AudioStringsAsset {
    static constexpr std::string_view kind_name = "AudioStrings";
    static constexpr bool engine_kind = true;
    using Shared = AudioStrings;

    std::shared_ptr<AudioStrings> properties;
    std::vector<std::uint8_t> bytes;

    std::shared_ptr<AudioStrings>& shared() { return properties; }
    const std::shared_ptr<AudioStrings>& shared() const { return properties; }
};

KlaResult<std::unique_ptr<ErasedAssetEntry>> load_audio_bank(std::unique_ptr<BinaryReader> reader, MetaProperties meta,
                                                             std::string text, MetaPath meta_path, LoadFlags flags);
KlaResult<std::unique_ptr<ErasedAssetEntry>> load_audio_strings(std::unique_ptr<BinaryReader> reader, MetaProperties meta,
                                                                std::string text, MetaPath meta_path, LoadFlags flags);

}  // namespace kiln::kla
