#pragma once
// The crash-report client: the release, a before-send hook, a ring of the last 1,000
// breadcrumbs, per-thread scopes of contexts and attachments, and a transport that delivers
// finished reports on the client's own thread. The process-wide client is made once by
// `crash_report_dsn` and never released.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "anvil/stdlib/json_document.hpp"
#include "velmora/app/crash_event.hpp"
#include "velmora/app/crash_transport.hpp"

namespace velmora::app {

inline constexpr size_t kMaxBreadcrumbs = 1000;
// How long a fatal path waits for its report to be delivered.
inline constexpr std::chrono::milliseconds kCrashFlushTimeout{2000};

using BeforeSend = CrashEvent (*)(CrashEvent event);

// Lets every event through; a platform of more than one character starting with "__" loses the
// two underscores ("__other" becomes "other").
CrashEvent crash_report_before_send(CrashEvent event);

struct CrashClientOptions {
    std::string release;
    BeforeSend before_send = nullptr;
    size_t max_breadcrumbs = kMaxBreadcrumbs;
    std::unique_ptr<CrashTransport> transport;  // none: reports are dropped
};

// Contexts and attachments merged into every event captured on this thread.
class CrashScope {
public:
    static CrashScope& current();

    void set_context(std::string name, anvil::stdlib::JsonValue value);
    void add_attachment(SharedAttachment attachment);
    const anvil::stdlib::JsonValue::Object& contexts() const { return contexts_; }
    const std::vector<SharedAttachment>& attachments() const { return attachments_; }
    void clear();

private:
    anvil::stdlib::JsonValue::Object contexts_;
    std::vector<SharedAttachment> attachments_;
};

class CrashClient {
public:
    explicit CrashClient(CrashClientOptions options);
    // Delivers what is queued, then stops the transport thread.
    ~CrashClient();
    CrashClient(const CrashClient&) = delete;
    CrashClient& operator=(const CrashClient&) = delete;

    const std::string& release() const { return options_.release; }
    bool has_transport() const { return options_.transport != nullptr; }

    // Keeps the newest `max_breadcrumbs`; reuses the oldest slot's storage once the ring is full.
    void add_breadcrumb(CrashLevel level, std::string_view category, std::string_view message,
                        CrashClock::time_point time = CrashClock::now());
    std::vector<Breadcrumb> breadcrumbs() const;

    // Completes the event (id, time, this thread's scope, breadcrumbs, the standard contexts and
    // loaded modules), runs the before-send hook and queues it; returns the event id.
    std::string capture_event(CrashEvent event);
    void capture_transaction(Transaction transaction);

    // Waits until everything queued has been handed to the transport, at most `timeout`.
    bool flush(std::chrono::milliseconds timeout);

private:
    void enqueue(Envelope envelope);
    void run();

    CrashClientOptions options_;

    mutable std::mutex crumbs_mutex_;
    std::vector<Breadcrumb> crumbs_;  // a ring once full
    size_t crumbs_next_ = 0;

    std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::condition_variable idle_cv_;
    std::deque<Envelope> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

// The process-wide client, or null before `crash_report_dsn` made it.
CrashClient* crash_client();

// Makes the process-wide client on first use: reports go to the build's configured endpoint, or
// as files to LOCAL_DIR/crash-reports/. An endpoint that does not parse is a fatal stop.
CrashClient& crash_report_dsn();

// The standard contexts every event gets unless it has its own: "os" and "device".
const anvil::stdlib::JsonValue::Object& standard_crash_contexts();

namespace detail {
// Test support only: replaces the process-wide client and returns the previous one.
CrashClient* exchange_crash_client(CrashClient* client);
}  // namespace detail

}  // namespace velmora::app
