#include "kiln/kla/mapped_file.hpp"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <utility>

#include <sys/mman.h>
#include <sys/stat.h>

#include "anvil/util/fatal.hpp"
#include "anvil/util/regular_file.hpp"

namespace kiln::kla {

using anvil::util::ErrorReport;

namespace {

// One guarded read in progress on a thread: where a fault inside [begin, end) jumps to.
struct Guard {
    sigjmp_buf jump;
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// Set only around a guarded read, by the thread itself, so the handler (which runs on the
// faulting thread) reads its own thread's value. The variable is touched before any fault can
// occur, so the handler never makes the thread's storage for it.
thread_local Guard* t_guard = nullptr;

// Whatever handled SIGBUS before ours; written once, before ours is installed.
struct sigaction g_previous {};

// Whether the kernel raised this SIGBUS for an access that, run again, faults again. A signal that
// was sent (kill, sigqueue, tgkill: `si_code` <= 0) comes from no access, and its `si_addr` is
// no address; nor does a machine check reported ahead of any access (BUS_MCEERR_AO).
bool raised_by_an_access(const siginfo_t* info) {
    switch (info->si_code) {
        case BUS_ADRALN:
        case BUS_ADRERR:
        case BUS_OBJERR:
        case BUS_MCEERR_AR: return true;
        default: return false;
    }
}

// Does with the signal what the process would have done without our handler. Our handler stays
// installed unless the process is ending.
void hand_on(int sig, siginfo_t* info, void* context) {
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(sig, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(sig);
        return;
    }
    const bool fault = raised_by_an_access(info);
    // An ignored signal that was sent is dropped; a fault cannot be ignored, the kernel ends the
    // process for it as for the default action.
    if (g_previous.sa_handler == SIG_IGN && !fault) return;
    // The default action ends the process by SIGBUS. A faulting access runs again on return,
    // faults again and ends it there, as it would have without us; a sent signal is sent again.
    // SIGBUS is not blocked here (SA_NODEFER), so it arrives before `raise` returns.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGBUS, &dfl, nullptr);
    if (!fault) ::raise(SIGBUS);
}

void on_sigbus(int sig, siginfo_t* info, void* context) {
    Guard* const guard = t_guard;
    if (guard && raised_by_an_access(info)) {
        const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
        if (at >= guard->begin && at < guard->end) siglongjmp(guard->jump, 1);
    }
    hand_on(sig, info, context);
}

void install() {
    struct sigaction ours {};
    ours.sa_sigaction = &on_sigbus;
    // SA_NODEFER leaves SIGBUS unblocked while the handler runs, so the jump out of it (which
    // keeps the signal mask, for speed: no system call on the guarded path) leaves the thread
    // able to take the next fault.
    ours.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&ours.sa_mask);
    if (::sigaction(SIGBUS, &ours, &g_previous) != 0) anvil::fatal("could not install the SIGBUS handler of mapped files");
}

}  // namespace

void install_sigbus_guard() {
    static std::once_flag once;
    std::call_once(once, install);
}

bool run_guarded(std::span<const std::uint8_t> range, void (*read)(void*), void* arg) {
    if (t_guard) anvil::fatal("a guarded read of a mapping was started inside another");
    Guard guard;
    guard.begin = reinterpret_cast<std::uintptr_t>(range.data());
    guard.end = guard.begin + range.size();
    if (sigsetjmp(guard.jump, 0) != 0) {
        t_guard = nullptr;
        return false;
    }
    t_guard = &guard;
    // The handler reads `t_guard` in the middle of `read`: neither store may move across it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    read(arg);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_guard = nullptr;
    return true;
}

bool copy_guarded(std::span<const std::uint8_t> from, std::uint8_t* to) {
    if (from.empty()) return true;
    struct Copy {
        const std::uint8_t* from;
        std::uint8_t* to;
        std::size_t size;
    } copy{from.data(), to, from.size()};
    return run_guarded(
        from, [](void* p) {
            const auto* c = static_cast<const Copy*>(p);
            std::memcpy(c->to, c->from, c->size);
        },
        &copy);
}

KlaResult<MappedFile> MappedFile::open(const std::string& path) {
    install_sigbus_guard();
    auto file = anvil::util::open_regular_file(path);
    if (!file) return anvil::unexpected(file_report(std::move(file).error()));
    struct stat st {};
    if (::fstat(file->get(), &st) != 0) return anvil::unexpected(ErrorReport(os_error_text(errno)));
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return MappedFile(std::move(*file), st, nullptr, 0);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file->get(), 0);
    if (data == MAP_FAILED) return anvil::unexpected(ErrorReport(os_error_text(errno)));
    return MappedFile(std::move(*file), st, static_cast<const std::uint8_t*>(data), size);
}

MappedFile::MappedFile(anvil::util::UniqueFd file, const struct stat& opened, const std::uint8_t* data, std::size_t size)
    : file_(std::move(file)), modified_(opened.st_mtim), status_changed_(opened.st_ctim), data_(data), size_(size) {}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : file_(std::move(other.file_)),
      modified_(other.modified_),
      status_changed_(other.status_changed_),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
        file_ = std::move(other.file_);
        modified_ = other.modified_;
        status_changed_ = other.status_changed_;
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

MappedFile::Change MappedFile::change() const {
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    struct stat st {};
    if (!file_.valid() || ::fstat(file_.get(), &st) != 0) return Change::Resized;
    if (static_cast<std::uint64_t>(st.st_size) != size_) return Change::Resized;
    if (!same(st.st_mtim, modified_) || !same(st.st_ctim, status_changed_)) return Change::TimesOnly;
    return Change::None;
}

}  // namespace kiln::kla
