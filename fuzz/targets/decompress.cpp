// Zstandard decompression of a downloaded build (or patch), through decompress, with the
// release's signed size as the bound where the decoder takes one.
//
// Properties: libzstd's one-shot decoder is the reference for every frame it can decode within
// the bound: where it fails, ours fails; where it succeeds on exactly this input, ours gives the
// same bytes. Nothing beyond the bound is ever returned.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <cstdint>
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
    if (capacity > SIGNED_SIZE) return std::nullopt;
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
