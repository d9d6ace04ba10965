#pragma once
// Vendor libraries opened while the program runs instead of linked: the program starts whether or
// not they are installed, and uses them when they are.
//
// Where a library is looked for: only in the override folder when one is given; otherwise in the
// program's own folder first, then wherever the dynamic loader looks for a bare name
// (LD_LIBRARY_PATH, its cache, the system folders). Each library has file names in order of
// preference. Several libraries asked for together come from one place, opened in order, each with
// its symbols visible to the later ones (so a library finds the one it depends on even when that
// one lies outside the loader's path).
//
// A library whose entry points are in use is never closed: its code and threads may run until the
// process ends.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/result.hpp"

namespace anvil::util {

struct LibraryPlaces {
    std::optional<std::filesystem::path> override_folder;  // when set, the only place looked in
    std::filesystem::path program_folder;                  // empty: not looked in

    // The folder named by the environment variable `override_variable` when it is set and not
    // empty; the folder of the running program (/proc/self/exe).
    static LibraryPlaces from_environment(const char* override_variable);
    // Where a search looks, for messages: "in <folder>" or "beside the program in <folder> and on
    // the loader's path".
    std::string describe() const;
};

// One library: its file names, the preferred first ("libfoo.so.2", "libfoo.so").
using LibraryNames = std::vector<std::string_view>;

struct OpenedLibraries {
    std::vector<void*> handles;      // in the order asked for
    std::vector<std::string> paths;  // the file each was opened from
};

// Opens `libraries` together from the first place that holds them all. The error is one line
// naming the files looked for and the places, with the loader's reason for any file that was
// there but could not be opened.
Result<OpenedLibraries, std::string> open_libraries(const LibraryPlaces& places,
                                                    const std::vector<LibraryNames>& libraries);

// Closes what `open_libraries` opened, the last first (for libraries that turn out unusable
// before any of their code has been called).
void close_libraries(OpenedLibraries& opened);

// The address of each exported name, in order, as `library` or what it depends on exports it; the
// first name it lacks otherwise.
Result<std::vector<void*>, std::string_view> resolve_symbols(void* library, const std::vector<std::string_view>& names);

// "a or b" for the names of one library; "a or b, and c or d" for several.
std::string describe_libraries(const std::vector<LibraryNames>& libraries);

}  // namespace anvil::util
