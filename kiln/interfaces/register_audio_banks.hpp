#pragma once
// Hands every loaded audio bank to the audio engine: first every strings bank, then every bank,
// each kind in its container's order; a bank whose `load_sync` is true is loaded blocking, the
// others in the background (the engine indexes those in `finish_loading_banks`). Each is named by
// its data file first, for the backend's later messages. Stops at the first failure, which is
// returned with the asset's meta path and id on top.

#include <optional>

#include <fmt/format.h>

#include "kiln/kla/asset_database.hpp"
#include "kiln/kla/audio_bank.hpp"
#include "kiln/interfaces/audio.hpp"

namespace kiln::kle {

namespace detail {

template <class Payload>
void register_bank_kind(AudioEngine& audio, const kla::AssetDatabase& db, std::string_view ext,
                        std::optional<anvil::util::ErrorReport>& error) {
    db.container<Payload>().for_each([&](const kla::AssetEntry<Payload>& entry) {
        if (error) return;
        const std::uint64_t id = kla::to_u64(entry.meta.id);
        audio.name_bank(id, entry.meta_path.data_path(ext));
        auto result = entry.payload.properties->load_sync ? audio.load_bank(id, entry.payload.bytes)
                                                          : audio.load_bank_nonblocking(id, entry.payload.bytes);
        if (!result)
            error = std::move(result).error().context(fmt::format("failed to load audio bank {} (asset_id {})",
                                                                  entry.meta_path.path(), kla::to_hex(entry.meta.id)));
    });
}

}  // namespace detail

inline BackendResult<void> register_audio_banks(AudioEngine& audio, const kla::AssetDatabase& db) {
    std::optional<anvil::util::ErrorReport> error;
    detail::register_bank_kind<kla::AudioStringsAsset>(audio, db, "strings.bank", error);
    if (!error) detail::register_bank_kind<kla::AudioBankAsset>(audio, db, "bank", error);
    if (error) return anvil::unexpected(std::move(*error));
    return {};
}

}  // namespace kiln::kle
