#pragma once
// The names crash reports carry: the operating system's description, the user's and the device's
// names, and the anonymous device identifier made from them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::app {

// PRETTY_NAME of an os-release text, unquoted; none when it has none.
std::optional<std::string> os_pretty_name(std::string_view os_release);
// PRETTY_NAME of /etc/os-release, else "unknown distro".
std::string os_description();

// The entry of the process's user in the password database, if it has one.
struct UserEntry {
    std::string name;
    std::string home;
};
std::optional<UserEntry> process_user_entry();

// The process user's login name and the machine's host name; none when unreadable or not UTF-8.
std::optional<std::string> user_name();
std::optional<std::string> device_name();

// The big-endian bytes of one SipHash-1-3 (keys 0) over each present name's bytes followed by
// 0xff, in the order user, device, OS, written twice.
std::array<uint8_t, 16> device_identifier_from(const std::optional<std::string>& user,
                                               const std::optional<std::string>& device,
                                               const std::optional<std::string>& os);
// The identifier of this machine and user.
std::array<uint8_t, 16> device_identifier();

// Lower-case 8-4-4-4-12 hexadecimal digits with hyphens.
std::string format_uuid(const std::array<uint8_t, 16>& bytes);

}  // namespace velmora::app
