#include "updater/self_update/decompress.hpp"

// The frame header reader is in libzstd's advanced part; the shared library exports it.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include <fmt/format.h>

namespace ov {

namespace {

// A frame that declares no content size makes the decoder allocate its whole window up front,
// so its window may not pass what the limit needs: the smallest power of two holding the limit,
// but never below 8 MiB (what every decoder is expected to support). A frame that declares its
// size (refused above the limit) makes the decoder allocate no more than that size, whatever
// its window, so it keeps windows up to 2 GiB: builds compressed with a long window
// (zstd --long=31) decode.
constexpr int WINDOW_LOG_FLOOR = 23;
constexpr int WINDOW_LOG_MAX = 31;

// With no limit at all (ov-release apply without a size), libzstd's own default: 128 MiB, as
// `zstd -d` allows without --memory.
constexpr int WINDOW_LOG_UNLIMITED = 27;

int window_log_max(std::uint64_t max_output) {
    if (max_output == std::numeric_limits<std::uint64_t>::max()) return WINDOW_LOG_UNLIMITED;
    int log = WINDOW_LOG_FLOOR;
    while (log < WINDOW_LOG_MAX && (std::uint64_t{1} << log) < max_output)
        ++log;
    return log;
}

// A declared content size is trusted for the first allocation only up to this size; beyond
// it the buffer grows as the data arrives.
constexpr std::size_t DECLARED_SIZE_LIMIT = std::size_t{256} << 20;
constexpr std::size_t MIN_BUFFER = std::size_t{64} << 10;

struct FreeDCtx {
    void operator()(ZSTD_DCtx* dctx) const { ZSTD_freeDCtx(dctx); }
};
using DCtx = std::unique_ptr<ZSTD_DCtx, FreeDCtx>;

Error zstd_text(std::size_t code) {
    return Error(ZSTD_getErrorName(code));
}

Error too_large(std::uint64_t max_output) {
    return Error(fmt::format("the data decodes to more than {} bytes", max_output));
}

// The output buffer never grows past one byte more than the limit: that byte shows that the
// data passes it.
std::size_t buffer_cap(std::uint64_t max_output) {
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(max_output, std::numeric_limits<std::size_t>::max() - 1) + 1);
}

// Reads the frame header and sets up a decoder for it; every failure is "zstd: {text}".
Result<std::size_t> first_buffer_size(std::string_view bytes, std::uint64_t max_output) {
    ZSTD_frameHeader header{};
    const std::size_t rc = ZSTD_getFrameHeader(&header, bytes.data(), bytes.size());
    if (ZSTD_isError(rc)) return fail(zstd_text(rc));
    if (rc != 0) return fail("truncated frame header");
    if (header.frameType == ZSTD_skippableFrame) return fail("a skippable frame holds no data");
    if (header.dictID != 0) return fail("the frame needs a dictionary");
    if (header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN)
        return static_cast<std::size_t>(std::min<unsigned long long>(
            {header.frameContentSize, DECLARED_SIZE_LIMIT, buffer_cap(max_output)}));
    return std::min(buffer_cap(max_output),
                    std::max(MIN_BUFFER, std::min(bytes.size(), DECLARED_SIZE_LIMIT / 4) * 4));
}

Result<DCtx> make_decoder(int window_log) {
    DCtx dctx(ZSTD_createDCtx());
    if (!dctx) return fail("cannot create a decoder");
    const std::size_t rc = ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, window_log);
    if (ZSTD_isError(rc)) return fail(zstd_text(rc));
    return dctx;
}

Result<std::string> decode_frame(ZSTD_DCtx* dctx, std::string_view bytes, std::size_t buffer,
                                 std::uint64_t max_output) {
    const std::size_t cap = buffer_cap(max_output);
    std::string out(buffer, '\0');
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    std::size_t produced = 0;
    for (;;) {
        ZSTD_outBuffer target{out.data(), out.size(), produced};
        const std::size_t rc = ZSTD_decompressStream(dctx, &target, &in);
        produced = target.pos;
        if (ZSTD_isError(rc)) return fail(zstd_text(rc));
        if (produced > max_output) return fail(too_large(max_output));
        if (rc == 0) break;  // the frame is complete
        if (produced == out.size())
            out.resize(std::min(cap, out.size() + std::max(out.size(), MIN_BUFFER)));
        else if (in.pos == in.size)
            return fail("truncated Zstandard frame");
    }
    if (in.pos != in.size) return fail("data after the Zstandard frame");
    out.resize(produced);
    return out;
}

}  // namespace

Result<std::string> decompress(std::string_view bytes, std::uint64_t max_output) {
    // A frame that declares more than the limit is refused before anything is decoded.
    const unsigned long long declared = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
    const bool sized = declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR;
    if (sized && declared > max_output) return fail(too_large(max_output));
    const auto buffer = first_buffer_size(bytes, max_output);
    auto dctx = make_decoder(sized ? WINDOW_LOG_MAX : window_log_max(max_output));
    if (!buffer || !dctx)
        return fail((buffer ? dctx.error() : buffer.error()).with_context("zstd"));
    try {
        return decode_frame(dctx->get(), bytes, *buffer, max_output);
    } catch (const std::bad_alloc&) {
        return fail("the decoded data does not fit in memory");
    } catch (const std::length_error&) {
        return fail("the decoded data does not fit in memory");
    }
}

}  // namespace ov
