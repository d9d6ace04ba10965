/*
 * Runs one of two decoders, zlib's inflater or zstd's streaming decoder, behind a common `step`
 * call inside one templated loop. The loop pulls chunks from an `InflateSource`; a memory span is
 * split into `kInflateStep` chunks. It grows the output buffer only up to the room the limit
 * allows and sends output to a scratch buffer when the limit is ignored. It turns stalls into
 * Corrupt or Truncated errors. The zlib compressor alongside feeds its input in pieces of at most
 * 1 GiB.
 */
#include "kiln/kla/bounded_inflate.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <zlib.h>
#include <zstd.h>

#include "anvil/util/fatal.hpp"

namespace kiln::kla {

std::string InflateError::message() const {
    switch (kind) {
        // `os_error` is read as an errno value.
        case Kind::Read: return std::error_code(os_error, std::generic_category()).message();
        case Kind::Corrupt: return "corrupt deflate stream";
        case Kind::Truncated: return "unexpected end of the deflate stream";
        case Kind::TooLarge: return fmt::format("inflated data is over the limit of {} bytes", limit);
    }
    return {};
}

namespace {

using Status = anvil::Result<void, InflateError>;

InflateError error_of(InflateError::Kind kind) { return InflateError{kind, 0, 0}; }

struct MemorySource final : InflateSource {
    std::span<const std::uint8_t> rest;
    explicit MemorySource(std::span<const std::uint8_t> input) : rest(input) {}
    // Returns an empty span once `rest` is used up, which the loop takes as the end of input.
    anvil::Result<std::span<const std::uint8_t>, InflateError> next() override {
        const std::size_t n = std::min(rest.size(), kInflateStep);
        const auto chunk = rest.first(n);
        rest = rest.subspan(n);
        return chunk;
    }
};

// The decoder of one format: `step` consumes input and produces output, reporting whether the
// stream ended, whether it made progress, or an error.
struct StepResult {
    bool ended = false;
    // False when the step neither consumed input nor wrote output; the loop uses this to tell a
    // stall from work.
    bool progress = false;
};

class ZlibDecoder {
public:
    explicit ZlibDecoder(Compression c) {
        // zlib's window-bits convention picks the wrapper: the plain value expects a zlib header,
        // 16 more expects gzip, and a negative value means raw deflate with no header or checksum.
        const int bits = c == Compression::Zlib ? MAX_WBITS : c == Compression::Gzip ? MAX_WBITS + 16 : -MAX_WBITS;
        if (inflateInit2(&z_, bits) != Z_OK) anvil::fatal("zlib could not set up an inflater");
    }
    ~ZlibDecoder() { inflateEnd(&z_); }
    ZlibDecoder(const ZlibDecoder&) = delete;
    ZlibDecoder& operator=(const ZlibDecoder&) = delete;

    anvil::Result<StepResult, InflateError> step(std::span<const std::uint8_t>& in, std::uint8_t* out,
                                                 std::size_t out_len, std::size_t& written) {
        // zlib's `next_in` is not const, though inflate only reads through it.
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(out_len);
        const int ret = inflate(&z_, Z_NO_FLUSH);
        // `in` is then narrowed to its unconsumed rest, so the loop feeds the remainder on the
        // next step.
        const std::size_t consumed = in.size() - z_.avail_in;
        written = out_len - z_.avail_out;
        in = in.subspan(consumed);
        if (ret == Z_STREAM_END) return StepResult{true, true};
        if (ret == Z_OK) return StepResult{false, consumed > 0 || written > 0};
        // zlib gives this when it could make no progress; `run` decides whether that means corrupt
        // or truncated input.
        if (ret == Z_BUF_ERROR) return StepResult{false, false};
        // Any other return, such as a data or checksum error, is reported as Corrupt.
        return anvil::unexpected(error_of(InflateError::Kind::Corrupt));
    }

private:
    z_stream z_{};
};

class ZstdDecoder {
public:
    ZstdDecoder() : d_(ZSTD_createDCtx()) {
        if (!d_) anvil::fatal("zstd could not set up a decoder");
    }
    ~ZstdDecoder() { ZSTD_freeDCtx(d_); }
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;

    anvil::Result<StepResult, InflateError> step(std::span<const std::uint8_t>& in, std::uint8_t* out,
                                                 std::size_t out_len, std::size_t& written) {
        ZSTD_inBuffer ib{in.data(), in.size(), 0};
        ZSTD_outBuffer ob{out, out_len, 0};
        const std::size_t ret = ZSTD_decompressStream(d_, &ob, &ib);
        written = ob.pos;
        in = in.subspan(ib.pos);
        if (ZSTD_isError(ret)) return anvil::unexpected(error_of(InflateError::Kind::Corrupt));
        // 0: the frame is complete and fully flushed.
        if (ret == 0) return StepResult{true, true};
        // A nonzero return means the frame still needs input or has output left to flush.
        return StepResult{false, ib.pos > 0 || ob.pos > 0};
    }

private:
    ZSTD_DCtx* d_;
};

template <class Decoder>
Status run(Decoder& decoder, InflateSource& source, InflateLimit limit, std::vector<std::uint8_t>& out) {
    // For example, max_bytes 16 under Fail gives room 17, so writing a 17th byte proves the stream
    // too large. The type's maximum is left as is, so adding one cannot wrap.
    const bool ignore_past = limit.past == InflateLimit::Past::Ignore;
    // One byte of room beyond the limit tells a stream that passes it from one that ends on it.
    const std::uint64_t room =
        ignore_past || limit.max_bytes == std::numeric_limits<std::uint64_t>::max() ? limit.max_bytes : limit.max_bytes + 1;
    // Clearing keeps the capacity, which the growth below uses first.
    out.clear();
    std::size_t produced = 0;
    std::span<const std::uint8_t> chunk;
    bool input_ended = false;
    std::vector<std::uint8_t> discard;  // output past an ignored limit
    for (;;) {
        // A new chunk is requested only once the current one is consumed; after an empty chunk the
        // source is never called again.
        if (chunk.empty() && !input_ended) {
            auto next = source.next();
            if (!next) return anvil::unexpected(std::move(next).error());
            chunk = *next;
            input_ended = chunk.empty();
        }
        std::uint8_t* target;
        std::size_t target_len;
        if (produced < room) {
            // For example, from an empty buffer the first size is 32768, capped at room, so a
            // 16-byte limit allocates only 17. Later sizes double to 65536 and so on.
            if (produced == out.size()) {
                // Doubling growth (storage already there from an earlier use is taken first), never
                // beyond the room.
                const std::uint64_t want = std::min<std::uint64_t>(
                    std::max<std::uint64_t>({out.capacity(), std::uint64_t{produced} * 2, kInflateStep}), room);
                if (want > out.capacity()) out.reserve(static_cast<std::size_t>(want));
                out.resize(static_cast<std::size_t>(want));
            }
            target = out.data() + produced;
            // Each step writes at most `kInflateStep` bytes, even when the buffer has more room.
            target_len = std::min(out.size() - produced, kInflateStep);
        } else {
            if (!ignore_past) return anvil::unexpected(InflateError{InflateError::Kind::TooLarge, 0, limit.max_bytes});
            // Under Ignore the decoder keeps going to the stream's end, writing into this scratch
            // buffer, so the rest of the stream is still decoded and checked.
            discard.resize(kInflateStep);
            target = discard.data();
            target_len = discard.size();
        }
        std::size_t written = 0;
        auto stepped = decoder.step(chunk, target, target_len, written);
        if (!stepped) return anvil::unexpected(std::move(stepped).error());
        // Only output written into `out` counts toward `produced`.
        if (target != discard.data()) produced += written;
        if (stepped->ended) break;
        // A decoder that neither takes input it holds nor gives output cannot be waited on.
        if (!stepped->progress && !chunk.empty()) return anvil::unexpected(error_of(InflateError::Kind::Corrupt));
        // With progress but no more input, the loop keeps stepping to drain buffered output; only
        // a stall at the end of input counts as truncation.
        if (!stepped->progress && input_ended) {
            if (limit.keep_truncated) break;
            return anvil::unexpected(error_of(InflateError::Kind::Truncated));
        }
    }
    // Catches a stream that ends on the same step that writes the byte past the limit, since that
    // leaves the loop through the break above.
    if (!ignore_past && produced > limit.max_bytes)
        return anvil::unexpected(InflateError{InflateError::Kind::TooLarge, 0, limit.max_bytes});
    // Trims the zero-filled spare room beyond what the decoder wrote.
    out.resize(produced);
    return {};
}

}  // namespace

Status inflate_bounded_from(InflateSource& source, Compression compression, InflateLimit limit,
                            std::vector<std::uint8_t>& out) {
    // Each call builds a fresh decoder, so no decoder state carries over between streams.
    if (compression == Compression::Zstd) {
        ZstdDecoder decoder;
        return run(decoder, source, limit, out);
    }
    ZlibDecoder decoder(compression);
    return run(decoder, source, limit, out);
}

Status inflate_bounded_into(std::span<const std::uint8_t> input, Compression compression, InflateLimit limit,
                            std::vector<std::uint8_t>& out) {
    MemorySource source(input);
    return inflate_bounded_from(source, compression, limit, out);
}

anvil::Result<std::vector<std::uint8_t>, InflateError> inflate_bounded(std::span<const std::uint8_t> input,
                                                                       Compression compression, InflateLimit limit) {
    std::vector<std::uint8_t> out;
    ANVIL_TRY(inflate_bounded_into(input, compression, limit, out));
    return out;
}

bool try_compress_zlib_into(std::span<const std::uint8_t> bytes, int level, std::vector<std::uint8_t>& out) {
    out.clear();
    z_stream z{};
    // Window 15 selects the zlib wrapper; if setup fails, `out` stays empty.
    if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    std::size_t done_in = 0;
    int ret = Z_OK;
    // Sized for the whole stream up front when the input fits one call, so a single deflate call
    // usually finishes it.
    std::size_t step = std::max<std::size_t>(kInflateStep, deflateBound(&z, static_cast<uLong>(std::min<std::size_t>(
                                                                              bytes.size(), std::size_t{1} << 30))));
    // The first output block is at least `kInflateStep` and at least deflateBound of the first
    // input piece; every later block is `kInflateStep`.
    while (ret != Z_STREAM_END) {
        // Input is handed over in pieces of at most 1 GiB because `avail_in` is a uInt.
        if (z.avail_in == 0 && done_in < bytes.size()) {
            const std::size_t n = std::min<std::size_t>(bytes.size() - done_in, std::size_t{1} << 30);
            z.next_in = const_cast<Bytef*>(bytes.data() + done_in);
            z.avail_in = static_cast<uInt>(n);
            done_in += n;
        }
        const std::size_t at = out.size();
        out.resize(at + step);
        z.next_out = out.data() + at;
        z.avail_out = static_cast<uInt>(step);
        // Z_FINISH is passed only once all input has been given to zlib. The loop then repeats
        // until zlib reports the stream's end.
        ret = deflate(&z, done_in == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
        // Drops the part of the block that zlib did not fill.
        out.resize(out.size() - z.avail_out);
        if (ret == Z_STREAM_ERROR || ret == Z_MEM_ERROR) {
            deflateEnd(&z);
            out.clear();
            return false;
        }
        step = kInflateStep;
    }
    deflateEnd(&z);
    return true;
}

std::vector<std::uint8_t> compress_zlib(std::span<const std::uint8_t> bytes, int level) {
    std::vector<std::uint8_t> out;
    if (!try_compress_zlib_into(bytes, level, out)) anvil::fatal("zlib could not compress");
    return out;
}

}  // namespace kiln::kla
