// The vault file: one zlib stream (level 6, so it starts 0x78 0x9C) around the record, with no
// header or version of its own.

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "vault/inflate.hpp"
#include "vault/vault.hpp"

namespace vault {

std::string_view message(VaultOpenError e) {
    switch (e) {
        case VaultOpenError::ReadSourceBuffer: return "failed to read source buffer";
        case VaultOpenError::DeserializeSourceBuffer:
            return "failed to deserialize source buffer with the vault record encoding";
        case VaultOpenError::OpenFile: return "failed to open the file";
    }
    return {};
}

namespace {

constexpr int kCompressionLevel = 6;
constexpr size_t kDeflateStep = 32 * 1024;

anvil::Result<std::vector<uint8_t>, EncodeError> compress_error(z_stream& z, int ret) {
    std::string detail = z.msg ? z.msg : zError(ret);
    deflateEnd(&z);
    return anvil::unexpected(EncodeError{EncodeError::Kind::Compress, 0, 0, std::move(detail)});
}

anvil::Result<Vault, VaultOpenError> decode_record(anvil::Result<std::vector<uint8_t>, InflateError> record) {
    // The underlying errors are not kept: a vault file either decodes or it does not.
    if (!record) return anvil::unexpected(VaultOpenError::ReadSourceBuffer);
    auto vault = Vault::deserialize(*record);
    if (!vault) return anvil::unexpected(VaultOpenError::DeserializeSourceBuffer);
    return std::move(*vault);
}

}  // namespace

anvil::Result<std::vector<uint8_t>, EncodeError> Vault::encode(uint64_t max_record_bytes) const {
    const std::vector<uint8_t> record = ANVIL_TRY(to_record_bytes(max_record_bytes));
    z_stream z{};
    int ret = deflateInit(&z, kCompressionLevel);
    if (ret != Z_OK) return compress_error(z, ret);
    // The record is at most 2 GiB, so it fits zlib's 32-bit counts; the output buffer is sized
    // once from the bound, so it never moves while deflate fills it step by step.
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(record.size())));
    z.next_in = const_cast<Bytef*>(record.data());
    z.avail_in = static_cast<uInt>(record.size());
    size_t produced = 0;
    do {
        if (produced == out.size()) out.resize(out.size() + kDeflateStep);  // never with the bound
        z.next_out = out.data() + produced;
        z.avail_out = static_cast<uInt>(std::min(out.size() - produced, kDeflateStep));
        const uInt before = z.avail_out;
        ret = deflate(&z, Z_FINISH);
        produced += before - z.avail_out;
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) return compress_error(z, ret);
    } while (ret != Z_STREAM_END);
    deflateEnd(&z);
    out.resize(produced);
    return out;
}

anvil::Result<Vault, VaultOpenError> Vault::decode(File file, uint64_t max_record_bytes) {
    auto record = inflate_zlib_fd(file.fd(), max_record_bytes);
    file.close();
    return decode_record(std::move(record));
}

anvil::Result<Vault, VaultOpenError> Vault::decode_bytes(std::span<const uint8_t> file_bytes, uint64_t max_record_bytes) {
    return decode_record(inflate_zlib(file_bytes, max_record_bytes));
}

}  // namespace vault
