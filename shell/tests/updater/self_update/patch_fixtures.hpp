#pragma once
// Builders for the updater tests: Zstandard frames and raw patch records.

#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ov::test {

struct FrameOptions {
    bool content_size = true;
    bool checksum = false;
};

inline std::string zstd_frame(std::string_view data, FrameOptions options = {}) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, options.content_size ? 1 : 0);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, options.checksum ? 1 : 0);
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const std::size_t size = ZSTD_compress2(cctx, out.data(), out.size(), data.data(), data.size());
    ZSTD_freeCCtx(cctx);
    if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
    out.resize(size);
    return out;
}

// A frame of `size` zero bytes, compressed a block at a time so that building it takes little
// memory: a "bomb" that decodes to far more than it stores.
inline std::string zstd_frame_of_zeros(std::uint64_t size, FrameOptions options = {}) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, options.content_size ? 1 : 0);
    if (options.content_size) ZSTD_CCtx_setPledgedSrcSize(cctx, size);
    const std::string zeros(std::size_t{1} << 20, '\0');
    std::string out;
    std::string chunk(ZSTD_CStreamOutSize(), '\0');
    for (std::uint64_t left = size;;) {
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        left -= take;
        const ZSTD_EndDirective mode = left == 0 ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer in{zeros.data(), take, 0};
        for (bool done = false; !done;) {
            ZSTD_outBuffer target{chunk.data(), chunk.size(), 0};
            const std::size_t rc = ZSTD_compressStream2(cctx, &target, &in, mode);
            if (ZSTD_isError(rc)) throw std::runtime_error(ZSTD_getErrorName(rc));
            out.append(chunk.data(), target.pos);
            done = mode == ZSTD_e_end ? rc == 0 : in.pos == in.size;
        }
        if (left == 0) break;
    }
    ZSTD_freeCCtx(cctx);
    return out;
}

inline std::string u64_le(std::uint64_t value) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// One record with raw control fields; the seek is written as given (sign-magnitude is up to the
// caller: bit 63 set means negative).
inline std::string patch_record(std::uint64_t mix, std::uint64_t copy, std::uint64_t seek,
                                std::string_view data = {}) {
    return u64_le(mix) + u64_le(copy) + u64_le(seek) + std::string(data);
}

// A one-record patch from old to new: the common length as diff bytes, the rest as literal.
inline std::string simple_patch(std::string_view old, std::string_view new_bytes) {
    const std::size_t mix = std::min(old.size(), new_bytes.size());
    std::string data(new_bytes);
    for (std::size_t i = 0; i < mix; ++i)
        data[i] = static_cast<char>(static_cast<unsigned char>(new_bytes[i]) -
                                    static_cast<unsigned char>(old[i]));
    return patch_record(mix, new_bytes.size() - mix, 0, data);
}

}  // namespace ov::test
