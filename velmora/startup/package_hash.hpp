#pragma once
// The digest of the asset package: a fast 64-bit non-cryptographic hash of the whole archive file,
// for crash reports and the scripts' tamper checks. A plain asset folder has no package: its
// digest is 0. The build's expected digest is the same hash of the package as shipped.

#include <cstdint>
#include <memory>
#include <span>

#include "kiln/kla/asset_loader.hpp"

namespace velmora::startup {

// A folded-multiply hash over two 64-bit lanes with fixed starting constants; the byte length is
// mixed in at the end, so inputs that differ only in trailing zero bytes differ.
std::uint64_t package_digest(std::span<const std::uint8_t> bytes);

// The digest of the mapped archive when `reader` reads a zip archive, else 0; an error naming the
// archive when it was cut or grown, or its bytes changed under the hash
// (`ZipArchiveData::read_whole` says which rewrites that catches). Drops the reader.
kiln::kla::KlaResult<std::uint64_t> hash_asset_package(std::unique_ptr<kiln::kla::BinaryReader> reader);

}  // namespace velmora::startup
