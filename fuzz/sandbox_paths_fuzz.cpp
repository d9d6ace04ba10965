// The sandbox test and the file-name functions over arbitrary path bytes. An accepted path is
// always the root or below it, with no "." or ".." component left; the file-name functions stay
// inside their text and keep their contract.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "velmora/host/file_names.hpp"
#include "velmora/host/sandbox.hpp"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "sandbox fuzz: %s\n", what);
        std::abort();
    }
}

// An empty root made once: the lexical part of the test is what arbitrary bytes reach, and the walk
// below it only looks.
const std::string& root() {
    static const std::string base = "/tmp/sandbox-fuzz-root-" + std::to_string(::getpid());
    static const std::string r = [] {
        std::filesystem::create_directories(base + "/Velmora");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(base, ec);
        });
        return base + "/Velmora";
    }();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora::host;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Inputs starting with '/' stay relative to the root's parent, so both outcomes are reached.
    const std::string parent = root().substr(0, root().rfind('/'));
    for (const std::string& path : {std::string(text), parent + std::string(text)}) {
        static const SandboxRoot sandbox = SandboxRoot::of(root());
        if (auto opened = sandbox_open(sandbox, path)) {
            const std::string* inside = &opened->normal;
            check(*inside == root() || inside->starts_with(root() + "/"), "accepted a path outside the root");
            check(opened->relative == (*inside == root() ? "" : inside->substr(root().size() + 1)),
                  "the part below the root is not the accepted path's");
            if (auto entry = opened->reach(anvil::util::LastLink::Keep))
                check(entry->is_root() || !entry->name.empty(), "a walk ended nowhere");
            check(inside->find("/./") == std::string::npos && inside->find("/../") == std::string::npos &&
                      !inside->ends_with("/..") && !inside->ends_with("/."),
                  "an accepted path is not in its normal form");
            check(inside->find('\\') == std::string::npos && inside->find('\0') == std::string::npos,
                  "an accepted path keeps a backslash or a NUL");
        }
    }
    if (auto name = path_file_name(text)) {
        check(!name->empty() && *name != "." && *name != "..", "a file name that is not a normal name");
        check(name->find('/') == std::string_view::npos && name->find('\\') == std::string_view::npos,
              "a file name holding a separator");
        auto stem = path_file_stem(text);
        check(stem && name->starts_with(*stem), "a stem that does not begin the name");
        const std::string changed = path_change_extension(text, "png");
        check(changed.ends_with(".png") && path_extension(changed) == std::string_view("png"),
              "a changed extension that does not read back");
    } else {
        check(path_change_extension(text, "png") == text, "a path without a file name changed");
    }
    return 0;
}
