/*
 * Writes crash envelopes as pretty JSON files in a folder instead of sending them. `send` creates
 * the folder, optionally copies attachments into "<id>-attachments" via `with_attachments` and
 * lists them in the document, then writes the report file atomically. Every write failure is
 * logged and skipped, never returned.
 */
#include <filesystem>
#include <system_error>

#include "velmora/app/atomic_file.hpp"
#include "velmora/app/crash_transport.hpp"
#include "velmora/app/json_pretty.hpp"
#include "velmora/app/logging.hpp"

namespace velmora::app {

using anvil::stdlib::JsonValue;

namespace {

// An attachment's name as a file name: no folder parts, never "." or "..".
std::string safe_file_name(std::string_view name, size_t index) {
    // Turns '/', '\\' and NUL into '_'; for example, "../x" becomes ".._x", and a name that is
    // empty, "." or ".." becomes "attachment-<index>".
    std::string out;
    for (char c : name) out += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
    if (out.empty() || out == "." || out == "..") out = "attachment-" + std::to_string(index);
    return out;
}

class FileTransport final : public CrashTransport {
public:
    explicit FileTransport(std::string folder) : folder_(std::move(folder)) {}

    void send(const Envelope& envelope) override {
        std::error_code ec;
        // The error is ignored; a folder that cannot be created shows up as a failed write below.
        std::filesystem::create_directories(folder_, ec);
        JsonValue document = envelope.payload;
        // Without attachments, the payload is written as it is.
        if (!envelope.attachments.empty()) document = with_attachments(envelope, std::move(document));
        const char* prefix = envelope.kind == Envelope::Kind::Event ? "event-" : "transaction-";
        std::string path = folder_ + "/" + prefix + envelope.event_id + ".json";
        std::string text = to_json_pretty(document);
        text += '\n';
        if (auto r = write_file_atomically(path, text); !r)
            log_target("velmora::crash_report").warn("crash report not written: {}", r.error());
    }

private:
    JsonValue with_attachments(const Envelope& envelope, JsonValue document) {
        const std::string dir_name = envelope.event_id + "-attachments";
        std::error_code ec;
        std::filesystem::create_directories(folder_ + "/" + dir_name, ec);
        JsonValue::Array listed;
        std::vector<std::string> used;
        for (size_t i = 0; i < envelope.attachments.size(); ++i) {
            const Attachment& a = *envelope.attachments[i];
            std::string name = safe_file_name(a.filename, i);
            // A repeated name gets its index as a prefix: two attachments named "log.txt" at
            // indexes 0 and 1 become "log.txt" and "1-log.txt".
            if (std::find(used.begin(), used.end(), name) != used.end()) name = std::to_string(i) + "-" + name;
            used.push_back(name);
            std::string relative = dir_name + "/" + name;
            if (auto r = write_file_atomically(folder_ + "/" + relative, std::string_view(a.bytes.data(), a.bytes.size())); !r) {
                log_target("velmora::crash_report").warn("crash report attachment not written: {}", r.error());
                // An attachment that cannot be written is left out of the listing, so the JSON
                // names only files that exist.
                continue;
            }
            JsonValue::Object m{{"filename", JsonValue::string(a.filename)},
                                {"path", JsonValue::string(relative)},
                                {"size", JsonValue::unsigned_integer(a.bytes.size())}};
            if (!a.content_type.empty()) m.push_back({"content_type", JsonValue::string(a.content_type)});
            listed.push_back(JsonValue::object(std::move(m)));
        }
        // Reads the payload as an object and appends an "attachments" member after its existing
        // members.
        JsonValue::Object members = document.as_object();
        members.push_back({"attachments", JsonValue::array(std::move(listed))});
        return JsonValue::object(std::move(members));
    }

    std::string folder_;
};

}  // namespace

std::unique_ptr<CrashTransport> make_file_transport(std::string folder) {
    return std::make_unique<FileTransport>(std::move(folder));
}

}  // namespace velmora::app
