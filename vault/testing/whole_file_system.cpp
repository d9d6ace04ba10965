/*
 * Gives tests one process-wide FileSystem below "/", built on first call and shared by every
 * caller afterwards.
 */
#include "vault/testing/whole_file_system.hpp"

#include "anvil/util/fatal.hpp"

namespace vault::testing {

FileSystem& whole_file_system() {
    static const anvil::util::RootedFolder root = [] {
        auto opened = anvil::util::RootedFolder::open("/");
        if (!opened) anvil::fatal("cannot open the folder \"/\"");
        return std::move(*opened);
    }();
    // Built after `root`, so it is destroyed before the folder it was made from.
    static const std::unique_ptr<FileSystem> files = file_system_below(root);
    return *files;
}

}  // namespace vault::testing
