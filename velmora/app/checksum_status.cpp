/*
 * Holds the process-wide checksum record behind an atomic pointer that is set at most once, plus a
 * separately stored save-tamper byte. `init` builds a record from the found digest, the build's
 * expected digest and the argument count, and `store_checksum_status` publishes it only if the
 * pointer is still null. Readers go through `get`, which returns null until then. The query
 * functions and the crash-report context all read through `get`, and an unset record makes them
 * report modified or nothing.
 */
#include "velmora/app/checksum_status.hpp"

#include <atomic>
#include <vector>

#include "velmora/app/build_info.hpp"
#include "velmora/app/cli.hpp"

namespace velmora::app {

using anvil::stdlib::JsonValue;

namespace {

// The one-time cell: published once with release order, read without locks afterwards.
std::atomic<const ChecksumStatus*> g_status{nullptr};
// Held as a byte so the three-state enum can be stored and loaded atomically; relaxed order is
// used because the flag publishes no other data alongside it.
std::atomic<uint8_t> g_save_tamper{static_cast<uint8_t>(SaveTamper::Unset)};

}  // namespace

void ChecksumStatus::init(uint64_t asset_digest) { init(asset_digest, process_argument_count()); }

void ChecksumStatus::init(uint64_t asset_digest, int argument_count) {
    // Any count other than 1 marks arguments as used: if `init(digest)` runs before
    // `parse_command_line`, the count is still -1, so cli_is_utilized becomes true.
    detail::store_checksum_status({asset_digest, expected_asset_digest(), argument_count != 1});
}

const ChecksumStatus* ChecksumStatus::get() { return g_status.load(std::memory_order_acquire); }

std::optional<JsonValue> ChecksumStatus::to_context() {
    const ChecksumStatus* s = get();
    if (!s) return std::nullopt;
    // A found digest of 0 nulls both digest members, the expected one included, so a folder build
    // reports neither number.
    const bool no_digest = s->asset_checksum_found == 0;
    SaveTamper tamper = save_is_tampered();
    JsonValue::Object members;
    members.push_back({"asset_checksum_found", no_digest ? JsonValue() : JsonValue::unsigned_integer(s->asset_checksum_found)});
    members.push_back({"asset_checksum_expected",
                       no_digest ? JsonValue() : JsonValue::unsigned_integer(s->asset_checksum_expected)});
    members.push_back({"cli_is_utilized", JsonValue::boolean(s->cli_is_utilized)});
    members.push_back({"save_is_tampered", tamper == SaveTamper::Unset ? JsonValue()
                                                                       : JsonValue::boolean(tamper == SaveTamper::True)});
    return JsonValue::object(std::move(members));
}

void set_save_is_tampered(SaveTamper state) {
    g_save_tamper.store(static_cast<uint8_t>(state), std::memory_order_relaxed);
}

SaveTamper save_is_tampered() { return static_cast<SaveTamper>(g_save_tamper.load(std::memory_order_relaxed)); }

bool assets_are_tampered() {
    const ChecksumStatus* s = ChecksumStatus::get();
    // Example: found 0 and expected 0 still counts as tampered, because the zero check comes
    // before the comparison.
    return !s || s->asset_checksum_found == 0 || s->asset_checksum_found != s->asset_checksum_expected;
}

bool cli_is_utilized() {
    const ChecksumStatus* s = ChecksumStatus::get();
    return !s || s->cli_is_utilized;
}

std::string_view build_kind() {
    const ChecksumStatus* s = ChecksumStatus::get();
    return s && !assets_are_tampered() && !s->cli_is_utilized ? "production" : "production-modified";
}

namespace detail {
void store_checksum_status(const ChecksumStatus& status) {
    auto* stored = new ChecksumStatus(status);
    const ChecksumStatus* none = nullptr;
    // Only the first caller's record is published; a losing caller frees its own copy, so the
    // published record is never replaced while readers may hold it.
    if (!g_status.compare_exchange_strong(none, stored, std::memory_order_acq_rel)) delete stored;
}

void reset_checksum_status() {
    // Readers may still hold the old record: it is kept, not freed.
    static auto* retired = new std::vector<const ChecksumStatus*>();
    if (const ChecksumStatus* old = g_status.exchange(nullptr, std::memory_order_acq_rel)) retired->push_back(old);
    set_save_is_tampered(SaveTamper::Unset);
}
}  // namespace detail

}  // namespace velmora::app
