/*
 * Collects entry descriptions and serializes them into a single-disk zip image. Each entry's local
 * header and data go out in turn, while the matching central directory record accumulates
 * separately. The directory and the end record are then appended. Every header value defaults to
 * what the entry's content implies, and each ZipSpec override replaces just the value it names,
 * leaving the others consistent.
 */
#pragma once
// Builds zip archives in memory for tests and benchmarks, honest or lying on purpose.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "kiln/kla/tests/compressed_bytes.hpp"

namespace kiln::kla::testing {

// The with_ setters take an rvalue and return the spec by value, so overrides chain on a
// temporary, as in ZipSpec("a", data).with_crc(0).with_size(9).
struct ZipSpec {
    ZipSpec(std::string n, std::vector<std::uint8_t> d, bool deflated = false)
        : name(std::move(n)), data(std::move(d)), deflate(deflated) {}
    ZipSpec with_crc(std::uint32_t v) && { crc = v; return std::move(*this); }
    ZipSpec with_size(std::uint32_t v) && { uncompressed_size = v; return std::move(*this); }
    ZipSpec with_method(std::uint16_t v) && { method = v; return std::move(*this); }
    ZipSpec with_local_offset(std::uint32_t v) && { local_offset = v; return std::move(*this); }
    ZipSpec with_raw(std::vector<std::uint8_t> v) && { raw_stored = std::move(v); return std::move(*this); }

    std::string name;
    std::vector<std::uint8_t> data;  // the content before compression
    // When set, the stored bytes are raw_deflate(data) and the method defaults to 8 (deflate).
    // Otherwise data is stored as is under method 0.
    bool deflate = false;
    // Lies about the entry, for hostile archives.
    std::optional<std::uint32_t> crc;
    // Written to both headers as the uncompressed size, in place of data.size().
    std::optional<std::uint32_t> uncompressed_size;
    // Replaces the method in both headers without changing how the stored bytes were produced.
    std::optional<std::uint16_t> method;
    std::optional<std::uint32_t> local_offset;  // point the directory at another local header
    std::optional<std::vector<std::uint8_t>> raw_stored;  // bytes stored as the entry's data
};

inline std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

class ZipBuilder {
public:
    void add(ZipSpec spec) { specs_.push_back(std::move(spec)); }
    void add(std::string name, const std::string& text, bool deflate = false) {
        specs_.push_back(ZipSpec(std::move(name), bytes_of(text), deflate));
    }

    // Each entry's CRC and uncompressed size come from data even when raw_stored replaces the
    // bytes. The compressed size is always the length of what is actually stored.
    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> out;
        std::vector<std::uint8_t> directory;
        for (const ZipSpec& s : specs_) {
            const std::vector<std::uint8_t> stored =
                s.raw_stored ? *s.raw_stored : (s.deflate ? raw_deflate(s.data) : s.data);
            const std::uint32_t crc =
                s.crc ? *s.crc : static_cast<std::uint32_t>(crc32(0, s.data.data(), static_cast<uInt>(s.data.size())));
            const std::uint32_t usize = s.uncompressed_size ? *s.uncompressed_size : static_cast<std::uint32_t>(s.data.size());
            const std::uint16_t method = s.method ? *s.method : (s.deflate ? 8 : 0);
            const auto offset = static_cast<std::uint32_t>(out.size());
            // Writes the local file header: signature, version needed 2.0, flag bit 11 marking a
            // UTF-8 name, method, zero time and date, CRC, compressed and uncompressed sizes, name
            // length and no extra field.
            put32(out, 0x04034b50);
            put16(out, 20);
            put16(out, 0x0800);
            put16(out, method);
            put32(out, 0);
            put32(out, crc);
            put32(out, static_cast<std::uint32_t>(stored.size()));
            put32(out, usize);
            put16(out, static_cast<std::uint16_t>(s.name.size()));
            put16(out, 0);
            out.insert(out.end(), s.name.begin(), s.name.end());
            out.insert(out.end(), stored.begin(), stored.end());

            // Writes the central directory record, which mirrors the local header and adds the
            // version made by, a zero comment length, disk number, internal and external
            // attributes, and finally the local header's offset.
            put32(directory, 0x02014b50);
            put16(directory, 20);
            put16(directory, 20);
            put16(directory, 0x0800);
            put16(directory, method);
            put32(directory, 0);
            put32(directory, crc);
            put32(directory, static_cast<std::uint32_t>(stored.size()));
            put32(directory, usize);
            put16(directory, static_cast<std::uint16_t>(s.name.size()));
            put16(directory, 0);
            put16(directory, 0);
            put16(directory, 0);
            put16(directory, 0);
            put32(directory, 0);
            put32(directory, s.local_offset ? *s.local_offset : offset);
            directory.insert(directory.end(), s.name.begin(), s.name.end());
        }
        // The directory starts right after the last entry's data. The end record gives the entry
        // count twice (this disk and total), then the directory's size and offset and an empty
        // comment.
        const auto cd_offset = static_cast<std::uint32_t>(out.size());
        out.insert(out.end(), directory.begin(), directory.end());
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, static_cast<std::uint16_t>(specs_.size()));
        put16(out, static_cast<std::uint16_t>(specs_.size()));
        put32(out, static_cast<std::uint32_t>(directory.size()));
        put32(out, cd_offset);
        put16(out, 0);
        return out;
    }

private:
    // Writes little-endian, as every zip field is.
    static void put16(std::vector<std::uint8_t>& o, std::uint16_t v) {
        o.push_back(static_cast<std::uint8_t>(v));
        o.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    static void put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
        put16(o, static_cast<std::uint16_t>(v));
        put16(o, static_cast<std::uint16_t>(v >> 16));
    }
    std::vector<ZipSpec> specs_;
};

}  // namespace kiln::kla::testing
