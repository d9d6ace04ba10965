/*
 * Reads and writes the system clipboard through SDL, holding the video subsystem for the length of
 * each call.
 */
#include "kiln/sdl_backend/clipboard.hpp"

#include <SDL2/SDL.h>

#include "kiln/interfaces/type_identity.hpp"
#include "kiln/sdl_backend/backend.hpp"

namespace kiln::sdl_backend {

namespace {

// Holds SDL's video subsystem for one call (a reference count inside SDL).
class VideoHold {
public:
    VideoHold() : ok_(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {}
    ~VideoHold() {
        if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

}  // namespace

bool is_sdl_platform(const kle::Platform& platform) { return kle::downcast<SdlBackend>(platform) != nullptr; }

std::string clipboard_text() {
    VideoHold video;
    if (!video.ok()) return {};
    char* text = SDL_GetClipboardText();
    if (!text) return {};
    // SDL's buffer is freed once it has been copied into the string; a failed init or a null
    // result gives an empty string.
    std::string out(text);
    SDL_free(text);
    return out;
}

void set_clipboard_text(std::string_view text) {
    VideoHold video;
    if (!video.ok()) return;
    // Cut at the first NUL, since SDL takes a C string and would stop there anyway.
    const std::string c_text(text.substr(0, text.find('\0')));
    SDL_SetClipboardText(c_text.c_str());
}

}  // namespace kiln::sdl_backend
