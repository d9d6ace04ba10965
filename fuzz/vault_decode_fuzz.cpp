// Random bytes as a vault file: decoding ends in a vault or one of the two decode errors; nothing
// crashes or inflates past the limit, and a decoded vault encodes to a file that decodes to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "vault/inflate.hpp"
#include "vault/vault.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vault;
    // Small enough for the fuzzer's memory limit; the code path is the one the real limit takes.
    constexpr uint64_t kLimit = uint64_t{1} << 20;
    const std::span<const uint8_t> file(data, size);
    auto decoded = Vault::decode_bytes(file, kLimit);
    if (!decoded) {
        if (decoded.error() != VaultOpenError::ReadSourceBuffer &&
            decoded.error() != VaultOpenError::DeserializeSourceBuffer)
            std::abort();
        static std::vector<uint8_t> record;
        auto inflated = inflate_zlib_into(file, kLimit, record);
        // The two errors tell inflating and reading the record apart.
        if ((decoded.error() == VaultOpenError::ReadSourceBuffer) == inflated.has_value()) std::abort();
        if (inflated && record.size() > kLimit) std::abort();
        return 0;
    }
    auto encoded = decoded->encode();
    if (!encoded) std::abort();
    if (encoded->size() < 2 || (*encoded)[0] != 0x78 || (*encoded)[1] != 0x9C) std::abort();
    auto again = Vault::decode_bytes(*encoded);
    if (!again || !(*again == *decoded)) std::abort();
    return 0;
}
