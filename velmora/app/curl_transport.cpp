/*
 * Delivers crash envelopes over HTTP(S) with libcurl and parses the endpoint they go to.
 * `parse_report_endpoint` splits the client key URL into a `ReportEndpoint`, whose `envelope_url`
 * and `auth_header` feed every `CurlTransport::send`. `send` serializes the envelope with
 * `envelope_body`, posts it with a fresh easy handle per call, and logs failures instead of
 * returning them. libcurl's global setup runs once per process, in the first transport's
 * constructor, so a transport must exist before any thread sends.
 */
#include <curl/curl.h>

#include <cctype>
#include <mutex>

#include "anvil/stdlib/json_document.hpp"
#include "velmora/app/build_info.hpp"
#include "velmora/app/crash_transport.hpp"
#include "velmora/app/logging.hpp"

namespace velmora::app {

using anvil::stdlib::JsonValue;

namespace {

// True for an empty string, so callers check emptiness on their own where it matters. Each char is
// widened through unsigned char so that the <cctype> predicates never see a negative value.
bool all_of(std::string_view s, int (*pred)(int)) {
    for (unsigned char c : s)
        if (!pred(c)) return false;
    return true;
}

// Writes one item header as a JSON line: type and byte length, plus filename and, when set,
// content_type for an attachment. `length` is the byte count of the item data that follows, not
// counting its closing line end.
void append_item_header(std::string& out, std::string_view type, size_t length, const Attachment* a) {
    JsonValue::Object m{{"type", JsonValue::string(std::string(type))}, {"length", JsonValue::unsigned_integer(length)}};
    if (a) {
        m.push_back({"filename", JsonValue::string(a->filename)});
        if (!a->content_type.empty()) m.push_back({"content_type", JsonValue::string(a->content_type)});
    }
    anvil::stdlib::write_json(out, JsonValue::object(std::move(m)));
    out += '\n';
}

// Accepts and drops the whole response body; returning less than size * count would make libcurl
// fail the transfer.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

class CurlTransport final : public CrashTransport {
public:
    explicit CurlTransport(ReportEndpoint endpoint) : endpoint_(std::move(endpoint)) {
        // Not thread-safe; the transport is made before its thread starts.
        static std::once_flag once;
        // call_once makes the global init run once even when several transports are made.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    void send(const Envelope& envelope) override {
        // The body must stay alive until curl_easy_perform returns, because CURLOPT_POSTFIELDS
        // keeps only its pointer; the explicit size below also lets NUL bytes in attachments
        // through.
        const std::string body = envelope_body(envelope);
        const std::string url = endpoint_.envelope_url();
        const std::string auth = "X-Sentry-Auth: " + endpoint_.auth_header();
        // Each send uses its own handle and frees it before returning, so no connection or state
        // is kept between envelopes.
        CURL* curl = curl_easy_init();
        if (!curl) {
            log_target("velmora::crash_report").warn("crash report not sent: cannot create a transfer");
            return;
        }
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
        headers = curl_slist_append(headers, auth.c_str());
        headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // NOSIGNAL keeps libcurl from using signals for timeouts, which matters because this runs
        // on a worker thread; the connection gets 3 s and the whole transfer 10 s.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 3000L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "velmora-crash-report/0.16.4");
        CURLcode rc = curl_easy_perform(curl);
        long status = 0;
        // The status stays 0 when no response arrived; it is checked only when the transfer itself
        // succeeded.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // The header list and handle are freed before logging, so every path after perform
        // releases both.
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        // A transport error and a non-2xx status are both logged as warnings and the envelope is
        // dropped; nothing is retried.
        if (rc != CURLE_OK)
            log_target("velmora::crash_report").warn("crash report not sent: {}", curl_easy_strerror(rc));
        else if (status < 200 || status >= 300)
            log_target("velmora::crash_report").warn("crash report refused by the service: HTTP {}", status);
    }

private:
    ReportEndpoint endpoint_;
};

}  // namespace

std::string ReportEndpoint::envelope_url() const {
    return scheme + "://" + host + "/api/" + project_id + "/envelope/";
}

std::string ReportEndpoint::auth_header() const {
    return "Sentry sentry_version=7, sentry_key=" + public_key + ", sentry_client=velmora/" + std::string(kVersion);
}

anvil::Result<ReportEndpoint, std::string> parse_report_endpoint(std::string_view text) {
    auto fail = [&](std::string_view why) {
        return anvil::unexpected("invalid crash-report endpoint `" + std::string(text) + "`: " + std::string(why));
    };
    ReportEndpoint e;
    size_t scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos) return fail("no scheme");
    e.scheme = std::string(text.substr(0, scheme_end));
    if (e.scheme != "https" && e.scheme != "http") return fail("the scheme must be https or http");
    std::string_view rest = text.substr(scheme_end + 3);
    size_t at = rest.find('@');
    // An '@' at offset 0 means an empty key, which is rejected here; the later hex check would
    // accept an empty string.
    if (at == std::string_view::npos || at == 0) return fail("no public key");
    e.public_key = std::string(rest.substr(0, at));
    if (!all_of(e.public_key, isxdigit)) return fail("the public key must be hexadecimal");
    rest = rest.substr(at + 1);
    size_t slash = rest.rfind('/');
    if (slash == std::string_view::npos) return fail("no project id");
    e.host = std::string(rest.substr(0, slash));
    e.project_id = std::string(rest.substr(slash + 1));
    if (e.host.empty() || e.host.find_first_of("/@?# ") != std::string::npos) return fail("bad host");
    if (e.project_id.empty() || !all_of(e.project_id, isdigit)) return fail("the project id must be a number");
    return e;
}

// The first line holds the envelope header (event id and send time); the payload item comes next,
// then one header line and the raw bytes for each attachment, in the envelope's order, each
// followed by a line end.
std::string envelope_body(const Envelope& envelope) {
    std::string out;
    anvil::stdlib::write_json(out, JsonValue::object({{"event_id", JsonValue::string(envelope.event_id)},
                                                      {"sent_at", JsonValue::string(rfc3339(CrashClock::now()))}}));
    out += '\n';
    std::string payload;
    // The payload is serialized first so that its byte length is known for the item header.
    anvil::stdlib::write_json(payload, envelope.payload);
    append_item_header(out, envelope.kind == Envelope::Kind::Event ? "event" : "transaction", payload.size(), nullptr);
    out += payload;
    out += '\n';
    for (const SharedAttachment& a : envelope.attachments) {
        append_item_header(out, "attachment", a->bytes.size(), a.get());
        out.append(a->bytes.data(), a->bytes.size());
        out += '\n';
    }
    return out;
}

std::unique_ptr<CrashTransport> make_curl_transport(ReportEndpoint endpoint) {
    return std::make_unique<CurlTransport>(std::move(endpoint));
}

}  // namespace velmora::app
