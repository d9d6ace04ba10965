/*
 * Names, creates and recognises this process's own files and links in a folder. `own_name` builds
 * a name from a cut start of the given name, a kind, the process id and a process-wide counter,
 * and `is_own_name` parses that shape back. `make_own` keeps asking a creator for a descriptor
 * under fresh names until one succeeds, fails for a reason other than EEXIST, or has been tried
 * `kAttempts` times. `create_own_file` and `create_own_link` supply creators that fail with EEXIST
 * when the name is already held.
 */
#include "anvil/util/own_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace anvil::util {

namespace {

// Relaxed order is enough, because only the uniqueness of each value taken matters.
std::atomic<uint64_t> g_count{0};

constexpr size_t kNameKeeps = 200;
constexpr int kAttempts = 16;

// The start of `name` that the names of its own files keep.
std::string_view kept_start(std::string_view name) {
    if (name.size() <= kNameKeeps) return name;
    size_t end = kNameKeeps;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

// Removes a run of at least one ASCII digit from the front of `text`; false when there is none.
bool take_digits(std::string_view& text) {
    size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    text.remove_prefix(n);
    return n > 0;
}

}  // namespace

std::string own_name(std::string_view name, std::string_view kind) {
    std::string out(kept_start(name));
    out += '.';
    out += kind;
    out += '-';
    out += std::to_string(::getpid());
    out += '-';
    // The pid separates processes and the counter separates calls, so two calls never share a name
    // even with the same name and kind.
    out += std::to_string(g_count.fetch_add(1, std::memory_order_relaxed));
    return out;
}

bool is_own_name(std::string_view candidate, std::string_view name, std::string_view kind) {
    const std::string_view start = kept_start(name);
    // Uses the same `kept_start` as `own_name`, so a long name matches the names made from its cut
    // start.
    if (!candidate.starts_with(start)) return false;
    candidate.remove_prefix(start.size());
    if (candidate.size() < kind.size() + 2 || candidate[0] != '.' || candidate.substr(1, kind.size()) != kind ||
        candidate[kind.size() + 1] != '-')
        return false;
    candidate.remove_prefix(kind.size() + 2);
    if (!take_digits(candidate) || !candidate.starts_with('-')) return false;
    candidate.remove_prefix(1);
    // For name "save.dat" and kind "tmp", "save.dat.tmp-123-4" is trimmed to "123-4", then "-4",
    // then "4", then "", and is accepted.
    return take_digits(candidate) && candidate.empty();
}

namespace {

// Makes `make(candidate)` (a descriptor, or -1 with errno) under fresh names until one is free.
template <class Make>
Result<OwnFile, OwnFileError> make_own(std::string_view name, std::string_view kind, Make make) {
    for (int attempt = 1;; ++attempt) {
        std::string candidate = own_name(name, kind);
        int fd;
        do {
            fd = make(candidate);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return OwnFile{UniqueFd(fd), std::move(candidate)};
        // errno here is still the creator's, and the error keeps the last name tried.
        if (errno != EEXIST || attempt == kAttempts) return unexpected(OwnFileError{errno, std::move(candidate)});
    }
}

}  // namespace

Result<OwnFile, OwnFileError> create_own_file(int folder, std::string_view name, std::string_view kind,
                                              unsigned mode) {
    return make_own(name, kind, [&](const std::string& candidate) {
        return ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
}

Result<OwnFile, OwnFileError> create_own_link(int folder, std::string_view name, std::string_view kind,
                                              const char* target) {
    return make_own(name, kind, [&](const std::string& candidate) {
        // symlinkat makes the name exclusively, as O_EXCL does a file.
        if (::symlinkat(target, folder, candidate.c_str()) != 0) return -1;
        // O_PATH with O_NOFOLLOW opens the link itself and not what it points to.
        const int fd = ::openat(folder, candidate.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // Saved so that `unlinkat` cannot replace the error `make_own` inspects, and the link
            // is not left behind when it cannot be opened.
            const int err = errno;
            (void)::unlinkat(folder, candidate.c_str(), 0);
            errno = err;
        }
        return fd;
    });
}

}  // namespace anvil::util
