#pragma once
// The file system below "/", for tests and benchmarks that save to paths of their own choosing:
// the same walks and steps the game's saves take, with every absolute path inside it.

#include "vault/file_system.hpp"

namespace vault::testing {

// Lives for the whole process.
FileSystem& whole_file_system();

}  // namespace vault::testing
