#pragma once
// Mouse cursors made from pixels, and the system cursor's visibility, through SDL's video
// subsystem. Each cursor keeps its pixels, its surface and the SDL cursor together; every cursor
// made here is freed before SDL's video subsystem goes (the context calls `free_all_cursors`), so a
// handle kept past that point is simply stale. Main thread only, like every SDL window call.
//
// Also the window sync of the SDL backend, for callers that hold only the engine's platform.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kiln/interfaces/backend_result.hpp"
#include "kiln/interfaces/platform.hpp"

namespace kiln::sdl_backend {

// A cursor made here: its slot and generation (0 is never valid).
struct CursorId {
    std::uint64_t bits = 0;
    friend bool operator==(CursorId, CursorId) = default;
};

// A colour cursor of `width` × `height` pixels from `rgba` (R, G, B, A bytes, rows top first, no
// padding), hot spot (0, 0). SDL's failure (or pixels that do not fill the size) is the error; the
// current cursor is left as it is.
kle::BackendResult<CursorId> create_color_cursor(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height);
// Frees a cursor (a stale id: nothing). The system cursor must not be this one any more, or SDL
// falls back to its default cursor.
void destroy_cursor(CursorId id);
// Shows the system cursor, then makes `id` the system cursor; false for a stale id.
bool set_cursor(CursorId id);
void show_cursor();
void hide_cursor();

// The size of a live cursor in pixels; none for a stale id.
std::optional<std::pair<std::uint32_t, std::uint32_t>> cursor_dimensions(CursorId id);

// Frees every cursor made here (the ids go stale). The context calls it before video quits.
void free_all_cursors();

// How many cursors were made since the process started, and how many are alive.
std::uint64_t cursors_created();
std::uint64_t live_cursors();

// The SDL backend's window sync (SDL2: nothing to wait for); no-op for any other platform.
void sync_window(kle::Platform& platform);

namespace testing {
// The next `create_color_cursor` fails with `text` as SDL's error, without calling SDL.
void fail_next_cursor(std::string text);
}  // namespace testing

}  // namespace kiln::sdl_backend
