/*
 * Keeps a process-wide table of colour cursors, each holding its RGBA pixel buffer, the SDL
 * surface that reads from that buffer and the SDL cursor built from the surface, while callers
 * hold only the bits of a generational index into the table. `create_color_cursor` checks the
 * size, builds the surface and then the cursor, and inserts the bundle. `destroy_cursor` and
 * `free_all_cursors` release the SDL objects. Look-ups quietly do nothing for ids that no longer
 * resolve. A test hook can make the next creation fail before SDL is touched.
 */
#include "kiln/sdl_backend/cursor.hpp"

#include <SDL2/SDL.h>

#include <optional>
#include <utility>

#include "anvil/util/generational_arena.hpp"
#include "kiln/sdl_backend/backend.hpp"
#include "kiln/sdl_backend/sdl_context.hpp"

namespace kiln::sdl_backend {

namespace {

struct Cursor {
    std::vector<std::uint8_t> pixels;  // the surface reads from these
    SDL_Surface* surface = nullptr;
    SDL_Cursor* cursor = nullptr;
};

// The cursor is freed before the surface it was made from; nulling both makes a second call a
// no-op.
void free_sdl(Cursor& c) {
    if (c.cursor) SDL_FreeCursor(c.cursor);
    if (c.surface) SDL_FreeSurface(c.surface);
    c.cursor = nullptr;
    c.surface = nullptr;
}

struct CursorTable {
    anvil::util::GenerationalArena<Cursor> cursors;
    // Counts only successful creations and never goes down.
    std::uint64_t created = 0;
    // A one-shot failure text: the next creation takes it and clears it.
    std::optional<std::string> fail_next;
};

// A function-local static, built on first use and shared by every call.
CursorTable& table() {
    static CursorTable t;
    return t;
}

std::optional<anvil::util::GenerationalIndex> index_of(CursorId id) {
    return anvil::util::GenerationalIndex::from_bits(id.bits);
}

}  // namespace

kle::BackendResult<CursorId> create_color_cursor(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height) {
    CursorTable& t = table();
    // The pending text is consumed before any check, so exactly one call fails, `created` is not
    // counted and SDL is not called.
    if (t.fail_next) {
        std::string text = std::move(*t.fail_next);
        t.fail_next.reset();
        return anvil::unexpected(anvil::util::ErrorReport(std::move(text)));
    }
    // The 16384 cap keeps `width * 4` and the `int` casts in range, and the product is taken in
    // `size_t`; for example 32 × 32 needs exactly 4096 bytes.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 ||
        rgba.size() != std::size_t(width) * height * 4) {
        return anvil::unexpected(anvil::util::ErrorReport("cursor pixels do not fill " + std::to_string(width) + "x" +
                                                  std::to_string(height)));
    }
    Cursor c;
    c.pixels = std::move(rgba);
    // The pitch is `width * 4`, matching rows without padding; on little-endian hosts this packed
    // format reads the bytes as R, G, B, A.
    c.surface = SDL_CreateRGBSurfaceWithFormatFrom(c.pixels.data(), int(width), int(height), 32, int(width * 4),
                                                   SDL_PIXELFORMAT_ABGR8888);
    if (!c.surface) return anvil::unexpected(sdl_error());
    c.cursor = SDL_CreateColorCursor(c.surface, 0, 0);
    // SDL's error is read before freeing the surface, so the report carries the cursor failure's
    // text.
    if (!c.cursor) {
        auto error = sdl_error();
        free_sdl(c);
        return anvil::unexpected(std::move(error));
    }
    ++t.created;
    // Moving the bundle moves the vector without moving its buffer, so the surface still points at
    // live pixels.
    return CursorId{t.cursors.insert(std::move(c)).to_bits()};
}

void destroy_cursor(CursorId id) {
    auto index = index_of(id);
    if (!index) return;
    // `remove` yields the cursor only for a live id, so a stale or already destroyed id frees
    // nothing.
    if (auto c = table().cursors.remove(*index)) free_sdl(*c);
}

bool set_cursor(CursorId id) {
    auto index = index_of(id);
    Cursor* c = index ? table().cursors.get(*index) : nullptr;
    if (!c) return false;
    // The cursor is made visible first, so a cursor hidden by `hide_cursor` becomes visible again.
    SDL_ShowCursor(SDL_ENABLE);
    SDL_SetCursor(c->cursor);
    return true;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> cursor_dimensions(CursorId id) {
    auto index = index_of(id);
    const Cursor* c = index ? table().cursors.get(*index) : nullptr;
    // A stale id, or one that does not decode, gives no size.
    if (!c || !c->surface) return std::nullopt;
    return std::pair{std::uint32_t(c->surface->w), std::uint32_t(c->surface->h)};
}

void show_cursor() { SDL_ShowCursor(SDL_ENABLE); }
void hide_cursor() { SDL_ShowCursor(SDL_DISABLE); }

void free_all_cursors() {
    CursorTable& t = table();
    // Every SDL object is freed first, and clearing the arena afterwards makes all outstanding ids
    // stale.
    t.cursors.for_each([](auto, Cursor& c) { free_sdl(c); });
    t.cursors.clear();
}

std::uint64_t cursors_created() { return table().created; }
std::uint64_t live_cursors() { return table().cursors.size(); }

void sync_window(kle::Platform& platform) {
    // `downcast` gives null for any platform that is not the SDL backend, which makes the call a
    // no-op.
    if (auto* sdl = kle::downcast<SdlBackend>(platform)) sdl->sdl_window().sync();
}

// Replaces any failure text that is still pending.
void testing::fail_next_cursor(std::string text) { table().fail_next = std::move(text); }

}  // namespace kiln::sdl_backend
