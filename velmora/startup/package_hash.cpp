#include "velmora/startup/package_hash.hpp"

#include <cstring>
#include <typeindex>

#include "kiln/kla/zip_loader.hpp"

namespace velmora::startup {

namespace {

// Starting constants: the fractional digits of pi, in 64-bit words.
constexpr std::uint64_t kSeedA = 0x243f6a8885a308d3ull;
constexpr std::uint64_t kSeedB = 0x13198a2e03707344ull;
constexpr std::uint64_t kSecretA = 0xa4093822299f31d0ull;
constexpr std::uint64_t kSecretB = 0x082efa98ec4e6c89ull;
constexpr std::uint64_t kSecretC = 0x452821e638d01377ull;

inline std::uint64_t folded_multiply(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;  // little-endian on every target we build for
}

}  // namespace

std::uint64_t package_digest(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    std::uint64_t a = kSeedA;
    std::uint64_t b = kSeedB;
    // 32 bytes a round, 16 into each lane; the lanes do not depend on each other.
    while (n >= 32) {
        a = folded_multiply(load64(p) ^ a, load64(p + 8) ^ kSecretA);
        b = folded_multiply(load64(p + 16) ^ b, load64(p + 24) ^ kSecretB);
        p += 32;
        n -= 32;
    }
    if (n > 0) {
        std::uint8_t tail[32] = {};
        std::memcpy(tail, p, n);
        a = folded_multiply(load64(tail) ^ a, load64(tail + 8) ^ kSecretA);
        b = folded_multiply(load64(tail + 16) ^ b, load64(tail + 24) ^ kSecretB);
    }
    const std::uint64_t mixed = folded_multiply(a ^ kSecretC, b ^ static_cast<std::uint64_t>(bytes.size()));
    return folded_multiply(mixed ^ kSecretA, kSecretB ^ static_cast<std::uint64_t>(bytes.size()));
}

kiln::kla::KlaResult<std::uint64_t> hash_asset_package(std::unique_ptr<kiln::kla::BinaryReader> reader) {
    if (!reader || reader->type_id() != std::type_index(typeid(kiln::kla::ZipBinaryReader))) return 0;
    const auto& zip = static_cast<const kiln::kla::ZipBinaryReader&>(*reader);
    // Straight from the mapping, under guard: the digest holds nothing that a cut could leave
    // half made. A file cut inside its last page or rewritten in place faults nowhere; the whole
    // read refuses the digest of a file cut or grown once it ends, and hashes again one whose
    // times alone say it may have been written (a chmod or a touch moves them too), refusing it
    // when the two digests differ. A rewrite of the same size that landed anywhere between the
    // archive's open and the hash passing over it, which is the whole asset load, is in both
    // reads: the digest is then that of the archive as it now stands, and no error.
    auto hashed = zip.archive().read_whole([](std::span<const std::uint8_t> bytes) { return package_digest(bytes); });
    if (!hashed) return anvil::unexpected(std::move(hashed).error().context("failed to hash the asset archive"));
    return *hashed;
}

}  // namespace velmora::startup
