/*
 * Implements the crash-report client. A captured event is completed with an id, time, release,
 * this thread's scope, standard OS and device contexts, breadcrumbs and loaded modules, then
 * passed through the before-send hook, serialized and queued as an envelope. Each client owns one
 * worker thread that pops envelopes and hands them to the transport outside the queue lock. flush
 * waits until the queue is empty and the worker is not mid-send. The process-wide client is
 * created lazily with a double-checked atomic pointer and never deleted.
 */
#include "velmora/app/crash_client.hpp"

#include <link.h>
#include <sys/utsname.h>

#include <atomic>
#include <cstdio>

#include "anvil/util/fatal.hpp"
#include "velmora/app/build_info.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/app/os_info.hpp"

namespace velmora::app {

using anvil::stdlib::JsonValue;

namespace {

// Read without a lock by crash_client using acquire loads; written only while g_client_mutex is
// held.
std::atomic<CrashClient*> g_client{nullptr};
std::mutex g_client_mutex;

// A linear key scan; capture_event uses it so a key already present wins over later sources.
bool has_member(const JsonValue::Object& members, std::string_view key) {
    for (const auto& m : members)
        if (m.key == key) return true;
    return false;
}

// The loaded objects of the process, so native addresses can be symbolicated.
const JsonValue::Array& loaded_modules() {
    // Built once, on first use, through thread-safe static initialization; objects loaded after
    // that are not listed.
    static const JsonValue::Array modules = [] {
        JsonValue::Array out;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                auto* list = static_cast<JsonValue::Array*>(data);
                std::string name = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : "";
                // The first object reported with an empty name is taken as the main program, and
                // its path is read from /proc/self/exe. readlink adds no terminator, so exactly
                // `n` bytes are copied. Entries that are still unnamed are skipped.
                if (name.empty() && list->empty()) {
                    char exe[4096];
                    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
                    if (n > 0) name.assign(exe, static_cast<size_t>(n));
                }
                if (name.empty()) return 0;
                char addr[24];
                // The load address is written as hex; 24 bytes hold "0x", 16 hex digits and the
                // terminator.
                std::snprintf(addr, sizeof addr, "0x%llx", static_cast<unsigned long long>(info->dlpi_addr));
                list->push_back(JsonValue::object({{"type", JsonValue::string("elf")},
                                                   {"code_file", JsonValue::string(name)},
                                                   {"image_addr", JsonValue::string(addr)}}));
                // Returning 0 tells dl_iterate_phdr to keep iterating.
                return 0;
            },
            &out);
        return out;
    }();
    return modules;
}

}  // namespace

CrashEvent crash_report_before_send(CrashEvent event) {
    // For example "__other" becomes "other"; every other platform value passes through unchanged.
    if (event.platform.size() > 1 && event.platform.starts_with("__")) event.platform.erase(0, 2);
    return event;
}

const JsonValue::Object& standard_crash_contexts() {
    // Computed once. Because `u` is zero-initialized, a failing uname leaves empty strings rather
    // than garbage.
    static const JsonValue::Object contexts = [] {
        utsname u{};
        uname(&u);
        return JsonValue::Object{
            {"os", JsonValue::object({{"name", JsonValue::string(u.sysname)},
                                      {"kernel_version", JsonValue::string(u.release)},
                                      {"version", JsonValue::string(os_description())}})},
            {"device", JsonValue::object({{"arch", JsonValue::string(u.machine)}})},
        };
    }();
    return contexts;
}

// ---- Scope ---------------------------------------------------------------------------------

CrashScope& CrashScope::current() {
    // thread_local gives each thread its own scope, so contexts set on one thread never reach
    // events captured on another.
    static thread_local CrashScope scope;
    return scope;
}

// A name that already exists has its value replaced in place; a new name is appended.
void CrashScope::set_context(std::string name, JsonValue value) {
    for (auto& m : contexts_) {
        if (m.key == name) {
            m.value = std::move(value);
            return;
        }
    }
    contexts_.push_back({std::move(name), std::move(value)});
}

// Attachments accumulate until clear(), and each event captured on this thread gets a copy of all
// of them.
void CrashScope::add_attachment(SharedAttachment attachment) { attachments_.push_back(std::move(attachment)); }

void CrashScope::clear() {
    contexts_.clear();
    attachments_.clear();
}

// ---- Client --------------------------------------------------------------------------------

CrashClient::CrashClient(CrashClientOptions options) : options_(std::move(options)) {
    // Reserving the full capacity means the ring never reallocates. The worker starts in the body,
    // after every member is constructed, so run() sees an initialized queue and flags.
    crumbs_.reserve(options_.max_breadcrumbs);
    worker_ = std::thread([this] { run(); });
}

// Setting stopping_ under the lock keeps the worker's wait from missing it. run() keeps delivering
// while the queue is non-empty, so join() returns only after every queued envelope has been sent.
CrashClient::~CrashClient() {
    {
        std::lock_guard lock(queue_mutex_);
        stopping_ = true;
    }
    queue_cv_.notify_all();
    worker_.join();
}

void CrashClient::add_breadcrumb(CrashLevel level, std::string_view category, std::string_view message,
                                 CrashClock::time_point time) {
    // With zero capacity nothing is stored, which also keeps the modulo below from dividing by
    // zero.
    if (options_.max_breadcrumbs == 0) return;
    std::lock_guard lock(crumbs_mutex_);
    if (crumbs_.size() < options_.max_breadcrumbs) {
        crumbs_.push_back({time, std::string(category), std::string(message), level});
        return;
    }
    // Once full, the oldest slot is overwritten and the cursor advances. For example, with
    // capacity 3 holding A, B, C and the cursor at 0, D replaces A and the cursor moves to 1, so
    // breadcrumbs() returns B, C, D.
    Breadcrumb& slot = crumbs_[crumbs_next_];
    crumbs_next_ = (crumbs_next_ + 1) % crumbs_.size();
    slot.timestamp = time;
    slot.category.assign(category);
    slot.message.assign(message);
    slot.level = level;
}

// Until the ring fills, crumbs_next_ stays 0, so this returns the breadcrumbs in insertion order.
std::vector<Breadcrumb> CrashClient::breadcrumbs() const {
    std::lock_guard lock(crumbs_mutex_);
    std::vector<Breadcrumb> out;
    out.reserve(crumbs_.size());
    // Oldest first: from the next slot to overwrite round to the newest.
    for (size_t i = 0; i < crumbs_.size(); ++i) out.push_back(crumbs_[(crumbs_next_ + i) % crumbs_.size()]);
    return out;
}

// Defaults are filled only where the event left a field empty. The event's own contexts win over
// this thread's scope, which wins over the standard ones. Scope attachments precede the event's
// own. The hook runs last on the completed event, and the id is read after it, so the returned id
// is the one the hook left.
std::string CrashClient::capture_event(CrashEvent event) {
    if (event.event_id.empty()) event.event_id = new_event_id();
    if (!event.timestamp) event.timestamp = CrashClock::now();
    if (event.release.empty()) event.release = options_.release;
    const CrashScope& scope = CrashScope::current();
    for (const auto& m : scope.contexts())
        if (!has_member(event.contexts, m.key)) event.contexts.push_back(m);
    for (const auto& m : standard_crash_contexts())
        if (!has_member(event.contexts, m.key)) event.contexts.push_back(m);
    std::vector<SharedAttachment> attachments = scope.attachments();
    attachments.insert(attachments.end(), event.attachments.begin(), event.attachments.end());
    event.attachments = std::move(attachments);
    if (event.breadcrumbs.empty()) event.breadcrumbs = breadcrumbs();
    if (event.loaded_modules.empty()) event.loaded_modules = loaded_modules();
    if (options_.before_send) event = options_.before_send(std::move(event));
    std::string id = event.event_id;
    enqueue({Envelope::Kind::Event, id, event_to_json(event), std::move(event.attachments)});
    return id;
}

// Transactions get only an id and release; they skip scope, breadcrumbs, contexts and the
// before-send hook.
void CrashClient::capture_transaction(Transaction transaction) {
    if (transaction.event_id.empty()) transaction.event_id = new_event_id();
    if (transaction.release.empty()) transaction.release = options_.release;
    std::string id = transaction.event_id;
    enqueue({Envelope::Kind::Transaction, std::move(id), transaction_to_json(transaction), {}});
}

void CrashClient::enqueue(Envelope envelope) {
    // Without a transport the envelope is dropped, so the queue stays empty and flush succeeds at
    // once.
    if (!options_.transport) return;
    {
        std::lock_guard lock(queue_mutex_);
        queue_.push_back(std::move(envelope));
    }
    queue_cv_.notify_one();
}

bool CrashClient::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(queue_mutex_);
    // busy_ makes an envelope that has been popped but is still being sent count as pending. The
    // call returns false if the timeout passes first.
    return idle_cv_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
}

void CrashClient::run() {
    std::unique_lock lock(queue_mutex_);
    while (true) {
        queue_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // The queue can only be empty here once stopping_ is set; while envelopes remain, the loop
        // keeps delivering even during shutdown.
        if (queue_.empty()) return;  // stopping, nothing left
        Envelope envelope = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // The lock is released during send so capture calls are not blocked by a slow transport;
        // busy_ keeps flush waiting meanwhile.
        lock.unlock();
        options_.transport->send(envelope);
        lock.lock();
        busy_ = false;
        // Waiters are woken only when the queue has drained.
        if (queue_.empty()) idle_cv_.notify_all();
    }
}

// ---- The process-wide client ---------------------------------------------------------------

CrashClient* crash_client() { return g_client.load(std::memory_order_acquire); }

// The fast path takes no lock. The second check under the mutex stops two racing threads from each
// creating a client.
CrashClient& crash_report_dsn() {
    if (CrashClient* c = crash_client()) return *c;
    std::lock_guard lock(g_client_mutex);
    if (CrashClient* c = crash_client()) return *c;
    CrashClientOptions options;
    options.release = crash_report_release();
    options.before_send = crash_report_before_send;
    std::string_view endpoint = configured_crash_report_endpoint();
    // With no configured endpoint, reports are written as files under the local directory's
    // crash-reports folder.
    if (endpoint.empty()) {
        options.transport = make_file_transport(local_dir() + "/crash-reports");
    } else {
        auto parsed = parse_report_endpoint(endpoint);
        // An endpoint that does not parse stops the process through anvil::fatal.
        if (!parsed) anvil::fatal(parsed.error());
        options.transport = make_curl_transport(std::move(parsed).value());
    }
    // Never released: reports may be sent until the process ends.
    auto* client = new CrashClient(std::move(options));
    // The release store follows construction, so any acquire load in crash_client sees a fully
    // built client.
    g_client.store(client, std::memory_order_release);
    return *client;
}

namespace detail {
// Holding the same mutex keeps the swap from interleaving with crash_report_dsn's creation. The
// previous pointer is returned as it was.
CrashClient* exchange_crash_client(CrashClient* client) {
    std::lock_guard lock(g_client_mutex);
    return g_client.exchange(client, std::memory_order_acq_rel);
}
}  // namespace detail

}  // namespace velmora::app
