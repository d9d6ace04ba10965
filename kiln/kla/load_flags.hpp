#pragma once
// Load options, given to `AssetDatabase` on creation and again to `load_all`, which hands them to
// every load callback. Bits 0x01 and 0x02 (set by start-up) and 0x40, 0x80 have no effect.

#include <cstdint>

namespace kiln::kla {

using LoadFlags = std::uint8_t;

// Load callbacks read and decode heavy data (images) during the load.
inline constexpr LoadFlags LOAD_DATA_NOW = 0x04;
// With LOAD_DATA_NOW: a decoded image whose size differs from its properties fails the load.
inline constexpr LoadFlags CHECK_IMAGE_DIMENSIONS = 0x08;
// A failed load stops the process instead of being logged and skipped.
inline constexpr LoadFlags PANIC_ON_LOAD_ERROR = 0x10;
// Keep the list of data files each asset was loaded from.
inline constexpr LoadFlags KEEP_SOURCE_FILES = 0x20;

// What start-up creates and loads the database with.
inline constexpr LoadFlags kStartupLoadFlags = 0x03;

constexpr bool has_flag(LoadFlags flags, LoadFlags bit) { return (flags & bit) != 0; }

}  // namespace kiln::kla
