/*
 * Encodes a Vault into its flat record, decodes it back and keeps the checksum table in step with
 * the text files. Encoding first computes the exact length in checked arithmetic and refuses it
 * over the limit. It then allocates once and lets write_record fill the buffer, which must end
 * exactly where that length said. Decoding walks the record with RecordReader, a cursor that never
 * reads past its span, field by field in the writer's order, copying names and texts into the
 * maps. Checksums are each text's byte length, compared name by name.
 */
#include "vault/vault.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include "anvil/stdlib/utf8.hpp"
#include "anvil/util/fatal.hpp"

namespace vault {

// For RecordTooLarge the text uses the record_length that checked_record_length stored, which is
// 2^64 - 1 when the length overflowed.
std::string EncodeError::message() const {
    switch (kind) {
        case Kind::RecordTooLarge:
            return "the vault record would be " + std::to_string(record_length) + " bytes, over the limit of " +
                   std::to_string(limit) + " bytes";
        case Kind::Compress: return "compression failed: " + detail;
    }
    // Reached only for a Kind value outside the enumerators.
    return {};
}

std::string_view record_error_message(RecordError e) {
    switch (e) {
        case RecordError::UnexpectedEnd: return "the record ends inside a field";
        case RecordError::InvalidBool: return "the valid tag is neither 0 nor 1";
        case RecordError::InvalidUtf8: return "a name or text is not valid UTF-8";
    }
    return {};
}

namespace {

// Stores v as eight little-endian bytes and advances p; the caller must have room, which
// write_record gets from record_length.
void put_u64(uint8_t*& p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
    p += 8;
}

void put_bytes(uint8_t*& p, std::string_view s) {
    put_u64(p, s.size());
    // An empty view may have a null data pointer, which memcpy must not receive.
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p += s.size();
}

class RecordReader {
public:
    explicit RecordReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool u64(uint64_t& v) {
        // pos_ never exceeds the span's size, so the subtraction cannot wrap.
        if (bytes_.size() - pos_ < 8) return false;
        std::memcpy(&v, bytes_.data() + pos_, 8);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        pos_ += 8;
        return true;
    }
    bool u8(uint8_t& v) {
        if (pos_ == bytes_.size()) return false;
        v = bytes_[pos_++];
        return true;
    }
    // A length-prefixed byte run. The length is checked against the bytes present before
    // anything is allocated for it.
    bool run(std::span<const uint8_t>& out) {
        uint64_t len;
        // The length is compared with the remaining count while still 64-bit, so the casts below
        // cannot truncate it and nothing past the span is ever taken.
        if (!u64(len) || len > bytes_.size() - pos_) return false;
        out = bytes_.subspan(pos_, static_cast<size_t>(len));
        pos_ += static_cast<size_t>(len);
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// A view over the record's bytes with no copy: it lives only as long as the record does, so
// deserialize copies each one into a std::string before storing it.
std::string_view as_text(std::span<const uint8_t> s) {
    return {reinterpret_cast<const char*>(s.data()), s.size()};
}

}  // namespace

std::optional<uint64_t> Vault::record_length() const {
    // 25 is three u64 counts or lengths plus the tag byte. A 3-byte farm and one text "a"→"xy"
    // give 25 + 3 + 16 + 1 + 2 = 47.
    uint64_t n = 25;
    // Adds v to n and returns false when the sum would pass 2^64 - 1, so the caller returns none.
    auto add = [&n](uint64_t v) { return !__builtin_add_overflow(n, v, &n); };
    if (!add(farm.size())) return std::nullopt;
    for (const auto& [name, text] : text_files)
        if (!add(16) || !add(name.size()) || !add(text.size())) return std::nullopt;
    for (const auto& [name, value] : checksums)
        if (!add(16) || !add(name.size())) return std::nullopt;
    return n;
}

anvil::Result<uint64_t, EncodeError> Vault::checked_record_length(uint64_t max_record_bytes) const {
    const std::optional<uint64_t> length = record_length();
    // A length that overflowed is reported as 2^64 - 1.
    if (!length || *length > max_record_bytes)
        return anvil::unexpected(EncodeError{EncodeError::Kind::RecordTooLarge,
                                             length.value_or(std::numeric_limits<uint64_t>::max()),
                                             max_record_bytes, {}});
    return *length;
}

// out must be exactly as long as record_length() says; the fields go in the same order that
// deserialize reads them.
void Vault::write_record(std::span<uint8_t> out) const {
    uint8_t* p = out.data();
    put_u64(p, text_files.size());
    for (const auto& [name, text] : text_files) {
        put_bytes(p, name);
        put_bytes(p, text);
    }
    *p++ = valid_tag ? 1 : 0;
    put_bytes(p, std::string_view(reinterpret_cast<const char*>(farm.data()), farm.size()));
    put_u64(p, checksums.size());
    for (const auto& [name, value] : checksums) {
        put_bytes(p, name);
        put_u64(p, value);
    }
    // A mismatch means record_length and this writer disagree on the layout, so the process stops
    // rather than returning a record that overran or fell short.
    if (p != out.data() + out.size()) anvil::fatal("vault record writer: computed length and written bytes differ");
}

anvil::Result<std::vector<uint8_t>, EncodeError> Vault::to_record_bytes(uint64_t max_record_bytes) const {
    const uint64_t length = ANVIL_TRY(checked_record_length(max_record_bytes));
    // The length has passed the limit check, so the buffer is at most max_record_bytes.
    std::vector<uint8_t> out(static_cast<size_t>(length));
    write_record(out);
    return out;
}

anvil::Result<Vault, RecordError> Vault::deserialize(std::span<const uint8_t> record) {
    RecordReader in(record);
    Vault vault;
    // Reads one length-prefixed string as a view into the record and checks it with
    // utf8::validate; a run that does not fit is UnexpectedEnd.
    auto text = [&in](std::string_view& out) -> anvil::Result<void, RecordError> {
        std::span<const uint8_t> bytes;
        if (!in.run(bytes)) return anvil::unexpected(RecordError::UnexpectedEnd);
        out = as_text(bytes);
        if (anvil::stdlib::utf8::validate(out)) return anvil::unexpected(RecordError::InvalidUtf8);
        return {};
    };

    // Each entry takes at least 16 bytes, so a huge stored count runs out of bytes long before it
    // could allocate much: the maps allocate per entry read.
    uint64_t count;
    if (!in.u64(count)) return anvil::unexpected(RecordError::UnexpectedEnd);
    for (uint64_t i = 0; i < count; ++i) {
        std::string_view name, body;
        ANVIL_TRY(text(name));
        ANVIL_TRY(text(body));
        // A repeated name replaces the earlier text, so the later entry wins.
        vault.text_files.insert_or_assign(std::string(name), std::string(body));
    }

    uint8_t tag;
    if (!in.u8(tag)) return anvil::unexpected(RecordError::UnexpectedEnd);
    // Only 0 and 1 are accepted, so every decoded tag re-encodes to the byte it came from.
    if (tag > 1) return anvil::unexpected(RecordError::InvalidBool);
    vault.valid_tag = tag == 1;

    std::span<const uint8_t> farm;
    if (!in.run(farm)) return anvil::unexpected(RecordError::UnexpectedEnd);
    vault.farm.assign(farm.begin(), farm.end());

    if (!in.u64(count)) return anvil::unexpected(RecordError::UnexpectedEnd);
    for (uint64_t i = 0; i < count; ++i) {
        std::string_view name;
        ANVIL_TRY(text(name));
        uint64_t value;
        if (!in.u64(value)) return anvil::unexpected(RecordError::UnexpectedEnd);
        // As with texts, a repeated checksum name keeps the later value.
        vault.checksums.insert_or_assign(std::string(name), value);
    }
    return vault;
}

void Vault::update_checksums() {
    Checksums fresh;
    // The text files iterate in name order, so each insert hinted at the end lands in place
    // without a search; the old table, stale names included, is replaced whole.
    for (const auto& [name, text] : text_files) fresh.emplace_hint(fresh.end(), name, text.size());
    checksums = std::move(fresh);
}

bool Vault::checksums_match() const {
    for (const auto& [name, text] : text_files) {
        const auto it = checksums.find(name);
        // A missing name, or a length off in either direction, fails the whole check at the first
        // such file; checksum names with no text file are never looked at.
        if (it == checksums.end() || it->second != text.size()) return false;
    }
    return true;
}

}  // namespace vault
