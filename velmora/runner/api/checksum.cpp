/*
 * Exposes three checksum builtins: two read process-wide flags kept by `app`, and one sets the
 * save-tamper flag to one of three states.
 */
#include "velmora/runner/api/checksum.hpp"

#include "anvil/vm/operators.hpp"
#include "velmora/app/checksum_status.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::checksum {

namespace {

bool checksum_assets_are_tampered() { return app::assets_are_tampered(); }

bool checksum_cli_is_utilized() { return app::cli_is_utilized(); }

// Undefined (or no argument) makes the flag unset again; any other value sets it by its truth.
void checksum_set_save_is_tampered(vm::Value flag) {
    if (flag.is_undefined()) {
        app::set_save_is_tampered(app::SaveTamper::Unset);
        return;
    }
    // Truthiness decides, so `false` records `False` rather than `Unset`; only undefined or a
    // missing argument clears the flag.
    app::set_save_is_tampered(vm::truthy(flag) ? app::SaveTamper::True : app::SaveTamper::False);
}

constexpr BuiltinRow kChecksumBuiltins[] = {
    VELMORA_API_BUILTIN(checksum, checksum_assets_are_tampered),
    VELMORA_API_BUILTIN(checksum, checksum_set_save_is_tampered),
    VELMORA_API_BUILTIN(checksum, checksum_cli_is_utilized),
};

}  // namespace

std::span<const BuiltinRow> checksum_builtins() { return kChecksumBuiltins; }

}  // namespace velmora::runner::api::checksum
