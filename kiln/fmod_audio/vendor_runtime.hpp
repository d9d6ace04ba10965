#pragma once
// The audio systems a table of entry points can reach: the in-process stand-in, or the vendor's
// FMOD Studio runtime opened while the program runs. Nothing links against the vendor's
// libraries, so the program starts where they are not installed; where they are, its core and
// Studio libraries are found by their usual Linux names and the table is filled from the Studio
// library's exports, every entry point checked before any is called.

#include <cstdint>
#include <string>
#include <vector>

#include "anvil/util/result.hpp"
#include "anvil/util/shared_library.hpp"
#include "kiln/fmod_audio/fmod_api.hpp"

namespace kiln::fmod_audio {

// Names the one folder to look in, instead of the program's folder and the loader's path.
inline constexpr const char* kFmodFolderVariable = "VELMORA_FMOD_DIR";

// The core library, then the Studio library, which depends on it.
std::vector<anvil::util::LibraryNames> vendor_library_names();

// The bank files a runtime reads.
enum class BankFormat : std::uint8_t {
    StandIn,  // TOML documents (docs/audio_banks.md)
    Vendor,   // the RIFF files FMOD Studio builds
};

struct AudioRuntime {
    const api::FmodApi* table = nullptr;
    std::string name;  // in messages: "the FMOD Studio stand-in", "FMOD Studio (<Studio library>)"
    BankFormat banks = BankFormat::StandIn;

    static AudioRuntime stand_in();
    // The stand-in with some entries replaced, as tests make it.
    static AudioRuntime stand_in(const api::FmodApi& table);
};

// Whether `bytes` begin as a vendor bank does.
bool is_vendor_bank(const std::uint8_t* bytes, std::size_t size);

// The vendor's runtime at `places`, its table kept until the process ends; otherwise one line
// saying what was looked for and where, or which entry point the Studio library lacks.
anvil::Result<AudioRuntime, std::string> open_vendor_runtime(const anvil::util::LibraryPlaces& places);

}  // namespace kiln::fmod_audio
