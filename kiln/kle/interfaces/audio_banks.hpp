#pragma once
// Hands every loaded bank to the audio engine: the strings banks first, then the banks, each in
// its container's order, loading blocking or in the background as the asset's `load_sync`
// says. Assets without bank data are skipped; the first error ends the hand-over.

#include <optional>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/audio_bank.hpp"
#include "kiln/kle/interfaces/audio.hpp"

namespace kiln::kle {

inline BackendResult<void> register_audio_banks(AudioEngine& audio, const kla::AssetDatabase& db) {
    std::optional<kla::ErrorReport> failure;
    auto load = [&](const auto& entry, bool load_sync) {
        if (failure || entry.payload.bytes.empty()) return;
        const auto id = kla::to_u64(entry.id());
        auto loaded = load_sync ? audio.load_bank(id, entry.payload.bytes)
                                : audio.load_bank_nonblocking(id, entry.payload.bytes);
        if (!loaded) failure = std::move(loaded).error();
    };
    db.container<kla::AudioStringsAsset>().for_each([&](const kla::AssetEntry<kla::AudioStringsAsset>& entry) {
        load(entry, entry.payload.properties->load_sync);
    });
    db.container<kla::AudioBankAsset>().for_each([&](const kla::AssetEntry<kla::AudioBankAsset>& entry) {
        load(entry, entry.payload.properties->load_sync);
    });
    if (failure) return anvil::unexpected(std::move(*failure));
    return {};
}

}  // namespace kiln::kle
