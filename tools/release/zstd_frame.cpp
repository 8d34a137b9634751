#include "zstd_frame.hpp"

#include <zstd.h>

#include <memory>
#include <utility>

namespace ov::release_tool {

namespace {
struct FreeCCtx {
    void operator()(ZSTD_CCtx* cctx) const { ZSTD_freeCCtx(cctx); }
};
}  // namespace

Result<std::string> compress_frame(std::string_view bytes, int level, bool long_distance) {
    std::unique_ptr<ZSTD_CCtx, FreeCCtx> cctx(ZSTD_createCCtx());
    if (!cctx) return fail("zstd: cannot create an encoder");
    for (const auto& [parameter, value] :
         {std::pair{ZSTD_c_compressionLevel, level},
          std::pair{ZSTD_c_enableLongDistanceMatching, long_distance ? 1 : 0}}) {
        const std::size_t rc = ZSTD_CCtx_setParameter(cctx.get(), parameter, value);
        if (ZSTD_isError(rc)) return fail(Error(ZSTD_getErrorName(rc)).with_context("zstd"));
    }
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    const std::size_t size =
        ZSTD_compress2(cctx.get(), out.data(), out.size(), bytes.data(), bytes.size());
    if (ZSTD_isError(size)) return fail(Error(ZSTD_getErrorName(size)).with_context("zstd"));
    out.resize(size);
    return out;
}

}  // namespace ov::release_tool
