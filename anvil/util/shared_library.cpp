/*
 * Finds and opens a group of shared libraries with dlopen, trying the override folder alone, or
 * else the program's folder and then the loader's own search. open_libraries picks the places,
 * open_at opens every library of the group at one place in order and undoes a partial group, and
 * open_one tries each file name of one library. Loader messages for files that existed but would
 * not load collect in one Attempt across every place and end up in the error text. resolve_symbols
 * looks up entry points in a handle already opened.
 */
#include "anvil/util/shared_library.hpp"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <system_error>

namespace anvil::util {

namespace fs = std::filesystem;

namespace {

// On the loader's own search a message containing this text only means the name was not found
// there, so it is not kept as a reason.
constexpr std::string_view kNotFoundReason = "No such file or directory";

std::string loader_error() {
    // dlerror hands back the last loader message and clears it; null means none was recorded.
    const char* text = dlerror();
    return text ? std::string(text) : std::string("unknown error");
}

// The file the loader opened for `handle` (it resolves a bare name to a path).
std::string opened_path(void* handle, std::string_view fallback) {
    link_map* map = nullptr;
    // The link map's l_name is the path the loader resolved; a missing or empty name falls back to
    // the text given to dlopen.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) return map->l_name;
    return std::string(fallback);
}

// One Attempt serves a whole open_libraries call, so the final message lists the reasons from
// every place tried.
struct Attempt {
    std::vector<std::string> reasons;  // files that were there but would not open
};

// Opens one library at one place: a folder, or the loader's search when `folder` is null.
void* open_one(const fs::path* folder, const LibraryNames& names, int flags, Attempt& attempt, std::string& path) {
    for (std::string_view name : names) {
        std::string target(name);
        if (folder) {
            const fs::path file = *folder / target;
            std::error_code ec;
            // A name absent from the folder is skipped without calling dlopen, so it adds no
            // reason; a status error counts as absent.
            if (!fs::exists(fs::status(file, ec))) continue;
            // A name holding a slash makes dlopen take that file as it is instead of searching for
            // it.
            target = file.string();
        }
        if (void* handle = dlopen(target.c_str(), flags)) {
            path = opened_path(handle, target);
            return handle;
        }
        std::string reason = loader_error();
        // In a folder every failure is kept, since the file was seen there; on the loader's search
        // a not-found message is dropped, so a library simply not installed adds nothing.
        if (folder || reason.find(kNotFoundReason) == std::string::npos) attempt.reasons.push_back(std::move(reason));
    }
    return nullptr;
}

std::optional<OpenedLibraries> open_at(const fs::path* folder, const std::vector<LibraryNames>& libraries,
                                       Attempt& attempt) {
    OpenedLibraries opened;
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        // The last library's names stay its own; the ones before it serve it.
        const int flags = RTLD_NOW | (i + 1 < libraries.size() ? RTLD_GLOBAL : RTLD_LOCAL);
        std::string path;
        void* handle = open_one(folder, libraries[i], flags, attempt, path);
        if (!handle) {
            // A group is all or nothing: what this place already opened is closed before the
            // caller tries the next place.
            close_libraries(opened);
            return std::nullopt;
        }
        opened.handles.push_back(handle);
        opened.paths.push_back(std::move(path));
    }
    return opened;
}

}  // namespace

// An empty variable counts as unset; when /proc/self/exe cannot be read, program_folder stays
// empty and only the loader's search is used.
LibraryPlaces LibraryPlaces::from_environment(const char* override_variable) {
    LibraryPlaces places;
    if (const char* value = std::getenv(override_variable); value && *value) places.override_folder = fs::path(value);
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) places.program_folder = program.parent_path();
    return places;
}

std::string LibraryPlaces::describe() const {
    if (override_folder) return "in " + override_folder->string();
    if (program_folder.empty()) return "on the loader's path";
    return "beside the program in " + program_folder.string() + " and on the loader's path";
}

std::string describe_libraries(const std::vector<LibraryNames>& libraries) {
    std::string out;
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        // Example: {{"a","b"},{"c"}} gives "a or b, and c", while {{"a"},{"c"}} gives "a and c":
        // the comma comes only after a library with several names.
        if (i > 0) out += libraries[i - 1].size() > 1 ? ", and " : " and ";
        for (std::size_t j = 0; j < libraries[i].size(); ++j) {
            if (j > 0) out += " or ";
            out += libraries[i][j];
        }
    }
    return out;
}

Result<OpenedLibraries, std::string> open_libraries(const LibraryPlaces& places,
                                                    const std::vector<LibraryNames>& libraries) {
    Attempt attempt;
    std::optional<OpenedLibraries> opened;
    if (places.override_folder) {
        opened = open_at(&*places.override_folder, libraries, attempt);
    } else {
        if (!places.program_folder.empty()) opened = open_at(&places.program_folder, libraries, attempt);
        // The loader's search runs only when the program's folder did not yield the whole group.
        if (!opened) opened = open_at(nullptr, libraries, attempt);
    }
    if (opened) return std::move(*opened);
    std::string message = "looked for " + describe_libraries(libraries) + " " + places.describe();
    for (const std::string& reason : attempt.reasons) message += "; " + reason;
    return unexpected(std::move(message));
}

void close_libraries(OpenedLibraries& opened) {
    // Libraries are closed in the reverse of the order they were opened.
    for (auto it = opened.handles.rbegin(); it != opened.handles.rend(); ++it) dlclose(*it);
    opened.handles.clear();
    opened.paths.clear();
}

Result<std::vector<void*>, std::string_view> resolve_symbols(void* library, const std::vector<std::string_view>& names) {
    std::vector<void*> out;
    out.reserve(names.size());
    // One buffer reused for every name, since dlsym needs a null-terminated string and a
    // string_view may not end in one.
    std::string name;
    for (std::string_view n : names) {
        name.assign(n);
        // Earlier loader messages are cleared so they cannot be mistaken for this lookup's.
        dlerror();
        void* address = dlsym(library, name.c_str());
        // A null address counts as missing: nothing could be called through it.
        if (!address) {
            // This lookup's message is cleared so a later loader_error does not report it.
            dlerror();
            return unexpected(n);
        }
        out.push_back(address);
    }
    return out;
}

}  // namespace anvil::util
