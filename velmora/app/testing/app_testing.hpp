#pragma once
// Test support for code that uses the process-wide state of velmora/app: resets of the one-time
// cells, a recording message-box presenter and transport, a scoped crash-report client, and child
// processes (the test program run again with a flag) for exits, streams and files.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmora/app/crash_client.hpp"
#include "velmora/app/message_box.hpp"

namespace velmora::app::testing {

// Back to "not set" / unset / not reported.
void reset_checksum_status();
void reset_script_error_reported();

// Keeps what it is asked to show.
class RecordingMessageBoxes final : public MessageBoxPresenter {
public:
    struct Shown {
        std::string title, text;
    };
    bool show_error_box(std::string_view title, std::string_view text) override;
    std::vector<Shown> shown() const;

private:
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
};

// Keeps every envelope, shared with the test after the client took the transport.
class RecordingTransport final : public CrashTransport {
public:
    struct Log {
        std::mutex mutex;
        std::vector<Envelope> envelopes;
    };
    explicit RecordingTransport(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void send(const Envelope& envelope) override;

private:
    std::shared_ptr<Log> log_;
};

// A crash-report client installed as the process-wide one for the scope's lifetime, recording
// what it sends.
class ScopedCrashClient {
public:
    explicit ScopedCrashClient(size_t max_breadcrumbs = kMaxBreadcrumbs);
    ~ScopedCrashClient();
    CrashClient& client() { return *client_; }
    // Flushes, then the envelopes sent so far.
    std::vector<Envelope> sent();

private:
    std::shared_ptr<RecordingTransport::Log> log_;
    std::unique_ptr<CrashClient> client_;
    CrashClient* previous_;
};

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// ---- Child processes ---------------------------------------------------------------------------

// A child's body: receives the arguments after its name; returns the exit code.
using ChildMain = int (*)(std::span<const std::string> args);

struct ChildRegistrar {
    ChildRegistrar(const char* name, ChildMain body);
};

#define VELMORA_APP_CHILD(name)                                                            \
    static int name##_child_main(std::span<const std::string> args);                       \
    static ::velmora::app::testing::ChildRegistrar name##_child_registrar(#name, name##_child_main); \
    static int name##_child_main([[maybe_unused]] std::span<const std::string> args)

// Environment changes for a child: a value sets the variable, none removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ChildResult {
    int exit_code = -1;  // -1 when it was ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs this test program again as the child `name` with `args`, the environment changed as given,
// and waits for it (a child still running after a minute is killed and fails the test).
ChildResult run_child(const std::string& name, const std::vector<std::string>& args = {},
                      const EnvChanges& env = {});

// For the test program's main: runs the child named by "--velmora-child=<name>" if present.
std::optional<int> run_child_if_requested(int argc, char** argv);

// The whole file, or none.
std::optional<std::string> read_file(const std::string& path);

}  // namespace velmora::app::testing
