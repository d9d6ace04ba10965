/*
 * Reads the names crash reports carry: PRETTY_NAME from os-release, the effective user's name from
 * the password database or USER, and the host name, each dropped when `validate` rejects it. The
 * present names are hashed into the device identifier, which prints in UUID layout.
 */
#include "velmora/app/os_info.hpp"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "anvil/stdlib/utf8.hpp"
#include "anvil/util/regular_file.hpp"
#include "anvil/util/siphash.hpp"

namespace velmora::app {

namespace {

// Gives the string back only when `validate` reports nothing for it; any result from it means
// none.
std::optional<std::string> if_utf8(std::string s) {
    if (anvil::stdlib::utf8::validate(s)) return std::nullopt;
    return s;
}

// A shell-style value: double or single quotes removed; inside double quotes a backslash keeps
// the next character.
std::string unquote(std::string_view v) {
    // Only a value that opens and closes with the same quote is unquoted; `'a` or `"a'` comes back
    // as written.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        char q = v.front();
        v = v.substr(1, v.size() - 2);
        if (q == '\'') return std::string(v);
        std::string out;
        for (size_t i = 0; i < v.size(); ++i) {
            // A lone trailing backslash has no next character and is kept. Example: "a\"b" gives
            // a"b.
            if (v[i] == '\\' && i + 1 < v.size()) ++i;
            out += v[i];
        }
        return out;
    }
    return std::string(v);
}

}  // namespace

std::optional<std::string> os_pretty_name(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Drops the carriage return of a CRLF line end.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with("PRETTY_NAME=")) {
            // 12 is the length of "PRETTY_NAME="; the first such line decides, and an empty value
            // gives none.
            std::string value = unquote(line.substr(12));
            if (value.empty()) return std::nullopt;
            return value;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

std::string os_description() {
    // A few hundred bytes on any system; a file that is not one, or far larger, is not the
    // description we look for.
    if (auto text = anvil::util::read_regular_file<std::string>("/etc/os-release", 1 << 20))
        if (auto name = os_pretty_name(*text); name && !anvil::stdlib::utf8::validate(*name)) return *name;
    return "unknown distro";
}

std::optional<UserEntry> process_user_entry() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no fixed limit; 16384 bytes is used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A zero return with a null `found` means the user has no entry.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return UserEntry{found->pw_name ? found->pw_name : "", found->pw_dir ? found->pw_dir : ""};
}

std::optional<std::string> user_name() {
    if (auto entry = process_user_entry(); entry && !entry->name.empty()) return if_utf8(entry->name);
    if (const char* u = std::getenv("USER")) return if_utf8(u);
    return std::nullopt;
}

std::optional<std::string> device_name() {
    // The buffer is zeroed and one byte longer than what `gethostname` may fill, so the text stays
    // terminated even when truncated.
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0) return std::nullopt;
    return if_utf8(host);
}

std::array<uint8_t, 16> device_identifier_from(const std::optional<std::string>& user,
                                               const std::optional<std::string>& device,
                                               const std::optional<std::string>& os) {
    anvil::util::SipHasher13 h;
    for (const auto* part : {&user, &device, &os}) {
        if (!*part) continue;
        h.write(**part);
        // 0xff never occurs in UTF-8, so it marks where a name ends: "ab","c" and "a","bc" hash
        // differently.
        h.write_u8(0xff);
    }
    uint64_t v = h.finish();
    std::array<uint8_t, 16> out{};
    // Example: v = 0x0102030405060708 gives bytes 01 02 … 08, then the same eight again.
    for (int i = 0; i < 8; ++i) out[i] = out[i + 8] = static_cast<uint8_t>(v >> (56 - 8 * i));
    return out;
}

std::array<uint8_t, 16> device_identifier() {
    return device_identifier_from(user_name(), device_name(), os_description());
}

std::string format_uuid(const std::array<uint8_t, 16>& b) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 15];
    }
    return out;
}

}  // namespace velmora::app
