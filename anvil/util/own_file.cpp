#include "anvil/util/own_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace anvil::util {

namespace {

std::atomic<uint64_t> g_count{0};

constexpr size_t kNameKeeps = 200;
constexpr int kAttempts = 16;

}  // namespace

std::string own_name(std::string_view name, std::string_view kind) {
    if (name.size() > kNameKeeps) {
        size_t end = kNameKeeps;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
        name = name.substr(0, end);
    }
    std::string out(name);
    out += '.';
    out += kind;
    out += '-';
    out += std::to_string(::getpid());
    out += '-';
    out += std::to_string(g_count.fetch_add(1, std::memory_order_relaxed));
    return out;
}

Result<OwnFile, OwnFileError> create_own_file(int folder, std::string_view name, std::string_view kind,
                                              unsigned mode) {
    for (int attempt = 1;; ++attempt) {
        std::string candidate = own_name(name, kind);
        int fd;
        do {
            fd = ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return OwnFile{UniqueFd(fd), std::move(candidate)};
        if (errno != EEXIST || attempt == kAttempts) return unexpected(OwnFileError{errno, std::move(candidate)});
    }
}

}  // namespace anvil::util
