#pragma once
// Transports deliver finished crash reports. By default each report is written as a JSON file
// under LOCAL_DIR/crash-reports/; a build with a crash-report endpoint posts them over HTTP(S).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/stdlib/json_document.hpp"
#include "anvil/util/result.hpp"
#include "velmora/app/crash_event.hpp"

namespace velmora::app {

struct Envelope {
    enum class Kind : uint8_t { Event, Transaction };
    Kind kind = Kind::Event;
    std::string event_id;
    anvil::stdlib::JsonValue payload;
    std::vector<SharedAttachment> attachments;
};

// Called on the crash-report client's own thread, one envelope at a time.
class CrashTransport {
public:
    virtual ~CrashTransport() = default;
    virtual void send(const Envelope& envelope) = 0;
};

// Writes "event-<id>.json" or "transaction-<id>.json" into `folder` (created when missing); an
// event's attachments go first into the folder "<id>-attachments", and the JSON lists them.
// Every file is written under a temporary name and renamed, so a report file is never partial.
std::unique_ptr<CrashTransport> make_file_transport(std::string folder);

// The crash-report service's client key URL: scheme://public_key@host[:port]/project_id.
struct ReportEndpoint {
    std::string scheme;  // "https", or "http" for a local listener
    std::string public_key;
    std::string host;    // with the port, when given
    std::string project_id;

    // Where envelopes are posted: scheme://host/api/project_id/envelope/.
    std::string envelope_url() const;
    // The value of the X-Sentry-Auth header.
    std::string auth_header() const;
};
anvil::Result<ReportEndpoint, std::string> parse_report_endpoint(std::string_view text);

// The envelope as the service reads it: a header line, then one header line and the bytes of
// each item (the payload, then each attachment).
std::string envelope_body(const Envelope& envelope);

// Posts each envelope with libcurl; a failed or refused delivery is logged and dropped.
std::unique_ptr<CrashTransport> make_curl_transport(ReportEndpoint endpoint);

}  // namespace velmora::app
