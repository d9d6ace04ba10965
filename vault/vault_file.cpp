// The vault file: one zlib stream (level 6, so it starts 0x78 0x9C) around the record, with no
// header or version of its own. Writing compresses the record whole with libdeflate, which makes
// standard zlib streams at about twice zlib's speed for the same level; reading inflates the file
// with zlib as a stream.

#include <libdeflate.h>

#include <memory>
#include <vector>

#include "anvil/util/fatal.hpp"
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
constexpr size_t kKeptBufferBytes = size_t{64} << 20;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The compressor's tables are large, so each thread keeps one for all its saves.
libdeflate_compressor& compressor() {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> c(libdeflate_alloc_compressor(kCompressionLevel));
    if (!c) anvil::fatal("libdeflate could not allocate a compressor");
    return *c;
}

// The record passes through one buffer per thread on its way to and from a file. Fresh pages
// cost a fault each on first touch, so reusing it keeps saves and opens of a few MiB from paying
// that every time; the memory of an unusually large vault is given back afterwards.
std::vector<uint8_t>& record_buffer() {
    thread_local std::vector<uint8_t> buffer;
    return buffer;
}

void release_if_large(std::vector<uint8_t>& buffer) {
    buffer.clear();
    if (buffer.capacity() > kKeptBufferBytes) std::vector<uint8_t>().swap(buffer);
}

// The underlying errors reach only `reason`: to scripts a vault file either decodes or it does not.
template <class Inflate>
anvil::Result<Vault, VaultOpenError> decode_record(Inflate&& inflate, std::string* reason) {
    std::vector<uint8_t>& record = record_buffer();
    auto inflated = inflate(record);
    anvil::Result<Vault, VaultOpenError> result = anvil::unexpected(VaultOpenError::ReadSourceBuffer);
    if (!inflated) {
        if (reason) {
            *reason = inflated.error().message();
            if (inflated.error().kind == InflateError::Kind::TooLarge) *reason += " (the most a vault may hold)";
        }
    } else if (auto vault = Vault::deserialize(record)) {
        result = std::move(*vault);
    } else {
        result = anvil::unexpected(VaultOpenError::DeserializeSourceBuffer);
        if (reason) *reason = record_error_message(vault.error());
    }
    release_if_large(record);
    return result;
}

}  // namespace

anvil::Result<void, EncodeError> Vault::encode_into(std::vector<uint8_t>& file, uint64_t max_record_bytes) const {
    const uint64_t length = ANVIL_TRY(checked_record_length(max_record_bytes));
    std::vector<uint8_t>& record = record_buffer();
    record.resize(static_cast<size_t>(length));
    write_record(record);
    libdeflate_compressor& c = compressor();
    file.resize(libdeflate_zlib_compress_bound(&c, record.size()));
    const size_t size = libdeflate_zlib_compress(&c, record.data(), record.size(), file.data(), file.size());
    release_if_large(record);
    if (size == 0)
        return anvil::unexpected(EncodeError{EncodeError::Kind::Compress, 0, 0, "the output did not fit its bound"});
    file.resize(size);
    return {};
}

anvil::Result<std::vector<uint8_t>, EncodeError> Vault::encode(uint64_t max_record_bytes) const {
    std::vector<uint8_t> file;
    ANVIL_TRY(encode_into(file, max_record_bytes));
    return file;
}

anvil::Result<Vault, VaultOpenError> Vault::decode(File file, uint64_t max_record_bytes, std::string* reason) {
    auto vault = decode_record(
        [&](std::vector<uint8_t>& out) { return inflate_zlib_fd_into(file.fd(), max_record_bytes, out); }, reason);
    file.close();
    return vault;
}

anvil::Result<Vault, VaultOpenError> Vault::decode_bytes(std::span<const uint8_t> file_bytes, uint64_t max_record_bytes,
                                                         std::string* reason) {
    return decode_record(
        [&](std::vector<uint8_t>& out) { return inflate_zlib_into(file_bytes, max_record_bytes, out); }, reason);
}

}  // namespace vault
