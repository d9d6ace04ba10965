// Random bytes as a vault record: reading ends in a vault or an error; a vault read is written back
// in at most as many bytes (names once, no trailing bytes), and that record reads as the same vault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vault/vault.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vault;
    auto vault = Vault::deserialize(std::span<const uint8_t>(data, size));
    if (!vault) return 0;
    auto record = vault->to_record_bytes();
    if (!record || record->size() > size || record->size() != vault->record_length()) std::abort();
    auto again = Vault::deserialize(*record);
    if (!again || !(*again == *vault)) std::abort();
    Vault checked = *again;
    checked.update_checksums();
    if (!checked.checksums_match()) std::abort();
    return 0;
}
