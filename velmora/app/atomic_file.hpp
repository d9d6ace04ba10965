#pragma once
// Writes a whole file under a temporary name beside it and renames it into place, so a reader
// never sees a truncated file and an interrupted write leaves the old one.

#include <string>
#include <string_view>

#include "anvil/util/result.hpp"

namespace velmora::app {

// On failure the temporary file is removed and the error names the path and the OS's reason.
anvil::Result<void, std::string> write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace velmora::app
