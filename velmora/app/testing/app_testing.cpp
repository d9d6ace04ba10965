/*
 * Test support for the process-wide state: presenters and transports that record under a mutex, a
 * crash client swapped in for a scope, a temporary folder, and child processes. A child is this
 * test binary run again through /proc/self/exe with a flag naming a body registered by
 * VELMORA_APP_CHILD; the child's main dispatches to it, while the parent collects its streams
 * through pipes and then its exit status.
 */
#include "velmora/app/testing/app_testing.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "velmora/app/checksum_status.hpp"
#include "velmora/app/crash_hook.hpp"

// The parent's environment, copied for the child.
extern char** environ;

namespace velmora::app::testing {

void reset_checksum_status() { detail::reset_checksum_status(); }
void reset_script_error_reported() { detail::reset_script_error_reported(); }

bool RecordingMessageBoxes::show_error_box(std::string_view title, std::string_view text) {
    std::lock_guard lock(mutex_);
    shown_.push_back({std::string(title), std::string(text)});
    return true;
}

std::vector<RecordingMessageBoxes::Shown> RecordingMessageBoxes::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

void RecordingTransport::send(const Envelope& envelope) {
    std::lock_guard lock(log_->mutex);
    log_->envelopes.push_back(envelope);
}

ScopedCrashClient::ScopedCrashClient(size_t max_breadcrumbs) : log_(std::make_shared<RecordingTransport::Log>()) {
    CrashClientOptions options;
    options.release = "velmora@0.16.4";
    options.before_send = crash_report_before_send;
    options.max_breadcrumbs = max_breadcrumbs;
    options.transport = std::make_unique<RecordingTransport>(log_);
    client_ = std::make_unique<CrashClient>(std::move(options));
    // The previous client is put back by the destructor, so nested scopes must end in reverse
    // order.
    previous_ = detail::exchange_crash_client(client_.get());
}

ScopedCrashClient::~ScopedCrashClient() { detail::exchange_crash_client(previous_); }

std::vector<Envelope> ScopedCrashClient::sent() {
    // Flushing first, for up to ten seconds, lets queued envelopes reach the transport before the
    // log is copied.
    client_->flush(std::chrono::seconds(10));
    std::lock_guard lock(log_->mutex);
    return log_->envelopes;
}

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "velmora-app-XXXXXX").string();
    // mkdtemp fills in the Xs in place; without a folder the tests cannot go on.
    if (!mkdtemp(templ.data())) std::abort();
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Folders a test made read-only must be writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

// ---- Child processes ---------------------------------------------------------------------------

namespace {

constexpr std::string_view kChildFlag = "--velmora-child=";

// A function-local table is built on first use, so registrars running during static initialisation
// in any file find it ready.
std::map<std::string, ChildMain>& children() {
    static std::map<std::string, ChildMain> table;
    return table;
}

void drain(int fd, std::string& into, bool& open) {
    char buf[4096];
    // End of file, or an error other than EINTR or EAGAIN, closes the stream; those two leave it
    // open to read again.
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) into.append(buf, static_cast<size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN)) open = false;
}

}  // namespace

ChildRegistrar::ChildRegistrar(const char* name, ChildMain body) { children()[name] = body; }

std::optional<int> run_child_if_requested(int argc, char** argv) {
    if (argc < 2 || !std::string_view(argv[1]).starts_with(kChildFlag)) return std::nullopt;
    std::string name(std::string_view(argv[1]).substr(kChildFlag.size()));
    auto it = children().find(name);
    if (it == children().end()) {
        std::fprintf(stderr, "no child named %s\n", name.c_str());
        return 99;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    return it->second(args);
}

ChildResult run_child(const std::string& name, const std::vector<std::string>& args, const EnvChanges& env) {
    // Everything the child needs is prepared before fork: between fork and exec only
    // async-signal-safe calls are made.
    std::vector<std::string> argv_storage{"/proc/self/exe", std::string(kChildFlag) + name};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_storage;
    // Every inherited entry whose key is named in `env` is dropped, then the named ones with a
    // value are appended. Example: {{"CI", none}, {"NO_COLOR", "1"}} removes CI and leaves exactly
    // NO_COLOR=1.
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        std::string_view key = entry.substr(0, entry.find('='));
        bool changed = false;
        for (const auto& [k, v] : env) changed = changed || k == key;
        if (!changed) env_storage.emplace_back(entry);
    }
    for (const auto& [k, v] : env)
        if (v) env_storage.push_back(k + "=" + *v);
    std::vector<char*> envp;
    for (std::string& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        // The child's stdout and stderr become the pipes' write ends; all four original ends are
        // closed so the parent sees end of file once the child exits.
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        execve("/proc/self/exe", argv.data(), envp.data());
        // _exit skips the inherited exit handlers and stream flushes; 127 marks a failed execve.
        _exit(127);
    }
    // The parent's write ends must close, or the reads would never reach end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    ChildResult result;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        // poll ignores a negative descriptor, so a stream already closed is left out.
        pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0}, {err_open ? err_pipe[0] : -1, POLLIN, 0}};
        // The minute starts anew on each wait, so it ends a child that stays silent on both
        // streams for a minute.
        int ready = poll(fds, 2, 60000);
        if (ready == 0) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "child " << name << " did not finish within a minute";
            break;
        }
        if (ready < 0) continue;
        if (fds[0].revents) drain(out_pipe[0], result.out, out_open);
        if (fds[1].revents) drain(err_pipe[0], result.err, err_open);
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    // Reaps the child, also after SIGKILL, retrying when interrupted.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    // A killed child keeps exit_code -1 and reports its signal, SIGKILL after the timeout.
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace velmora::app::testing
