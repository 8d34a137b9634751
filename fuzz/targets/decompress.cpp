// Zstandard decompression of a downloaded build (or patch), through decompress, with the
// release's signed size as the bound where the decoder takes one.
//
// Properties: libzstd's one-shot decoder is the reference for every frame it can decode within
// the bound whose blocks keep to the format's maximum size: where it fails, ours fails; where it
// succeeds on exactly this input, ours gives the same bytes. Nothing beyond the bound is ever
// returned.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fuzz_support.hpp"
#include "updater/self_update/decompress.hpp"

namespace {

// The signed size of the build: larger than any seed, small enough that the engine's memory
// limit (scripts/fuzz) reports a decoder that allocates far beyond it.
constexpr std::uint64_t SIGNED_SIZE = std::uint64_t{1} << 20;
// Frames with larger windows are refused by design (see decompress.cpp), and so are frames that
// declare no size with a window beyond what the bound needs (at least 8 MiB).
constexpr std::uint64_t LARGEST_WINDOW = std::uint64_t{1} << 31;
constexpr std::uint64_t LARGEST_UNSIZED_WINDOW = std::uint64_t{1} << 23;

// Whether the decoder takes a bound on its output (decompress(bytes, max_output)).
template <class Bytes>
constexpr bool HAS_BOUND = requires(Bytes bytes) {
    ov::decompress(bytes, SIGNED_SIZE);
};

// The bounded decoder where it exists; the unbounded one otherwise.
template <class Bytes>
ov::Result<std::string> decompress_bounded(Bytes bytes, std::uint64_t bound) {
    if constexpr (HAS_BOUND<Bytes>)
        return ov::decompress(bytes, bound);
    else
        return ov::decompress(bytes);
}

struct FreeDCtx {
    void operator()(ZSTD_DCtx* dctx) const { ZSTD_freeDCtx(dctx); }
};

// Block_Size in a block header (3 bytes, little-endian: last-block bit, 2 bits of type, 21 bits
// of size): the bytes a raw or compressed block holds, the bytes an RLE block makes.
std::size_t block_size(std::string_view header) {
    const auto byte = [&](std::size_t i) {
        return std::size_t{static_cast<unsigned char>(header[i])};
    };
    return (byte(0) | byte(1) << 8 | byte(2) << 16) >> 3;
}

// Whether every block of a frame fits the frame's Block_Maximum_Size (the smaller of its window
// and 128 KiB), which no block may pass (RFC 8878, 3.1.1.2): libzstd's decoder is stepped one
// block at a time into one buffer of the given capacity, each block's room held to the maximum.
// libzstd 1.5.4's one-shot decoder holds blocks only to 128 KiB, and its streaming decoder (the
// shell's) to the room left in its own buffer: a frame with a block beyond the maximum is
// outside the format, and the two may disagree on it. So each block header's Block_Size is held
// to the maximum, and so is the room each block may decode into. Other errors are left to the
// one-shot decoder (stepping skips some of its checks, such as the declared content size).
bool blocks_fit(std::string_view frame, std::size_t capacity, std::size_t block_maximum) {
    const std::unique_ptr<ZSTD_DCtx, FreeDCtx> dctx(ZSTD_createDCtx());
    if (!dctx || ZSTD_isError(ZSTD_decompressBegin(dctx.get()))) return false;
    std::string out(capacity, '\0');
    std::size_t read = 0;
    std::size_t written = 0;
    while (const std::size_t wanted = ZSTD_nextSrcSizeToDecompress(dctx.get())) {
        if (wanted > frame.size() - read) return true;
        const ZSTD_nextInputType_e step = ZSTD_nextInputType(dctx.get());
        if (step == ZSTDnit_blockHeader && block_size(frame.substr(read)) > block_maximum)
            return false;
        const std::size_t room = step == ZSTDnit_block || step == ZSTDnit_lastBlock
                                     ? std::min(block_maximum, capacity - written)
                                     : capacity - written;
        const std::size_t rc = ZSTD_decompressContinue(dctx.get(), out.data() + written, room,
                                                       frame.data() + read, wanted);
        if (ZSTD_isError(rc)) return ZSTD_getErrorCode(rc) != ZSTD_error_dstSize_tooSmall;
        read += wanted;
        written += rc;
    }
    return true;
}

// nullopt when the reference has nothing to say about this input.
std::optional<ov::Result<std::string>> reference(std::string_view bytes) {
    ZSTD_frameHeader header{};
    if (ZSTD_getFrameHeader(&header, bytes.data(), bytes.size()) != 0 ||
        header.frameType != ZSTD_frame || header.dictID != 0 || header.windowSize > LARGEST_WINDOW)
        return std::nullopt;
    if (header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN &&
        header.windowSize > LARGEST_UNSIZED_WINDOW)
        return std::nullopt;
    const std::uint64_t capacity =
        header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN ? SIGNED_SIZE : header.frameContentSize;
    if (capacity > SIGNED_SIZE || !blocks_fit(bytes, capacity, header.blockSizeMax))
        return std::nullopt;
    const std::size_t frame = ZSTD_findFrameCompressedSize(bytes.data(), bytes.size());
    std::string out(capacity, '\0');
    const std::size_t rc = ZSTD_decompress(out.data(), out.size(), bytes.data(), bytes.size());
    if (ZSTD_isError(rc)) {
        if (ZSTD_getErrorCode(rc) == ZSTD_error_dstSize_tooSmall) return std::nullopt;
        return ov::Result<std::string>(ov::fail(ZSTD_getErrorName(rc)));
    }
    if (ZSTD_isError(frame) || frame != bytes.size()) return std::nullopt;  // more frames
    out.resize(rc);
    return ov::Result<std::string>(std::move(out));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = ov::fuzz::as_text(data, size);
    const auto ours = decompress_bounded(bytes, SIGNED_SIZE);
    if (const auto expected = reference(bytes)) {
        OV_FUZZ_CHECK(ours.has_value() == expected->has_value());
        if (ours) OV_FUZZ_CHECK(*ours == **expected);
    }
    if (ours && HAS_BOUND<std::string_view>) OV_FUZZ_CHECK(ours->size() <= SIGNED_SIZE);
    return 0;
}
