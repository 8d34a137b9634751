// ov-release apply OLD PATCH NEW SIZE on its input files: OLD <separator> PATCH (the stored,
// Zstandard-compressed patch file) <separator> SIZE (the size hint, as text).
//
// Properties: where libzstd's one-shot decoder and a patch reader written from the record layout
// rebuild a file, the command succeeds and writes exactly that file; where either refuses the
// input, the command fails and writes nothing.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "fuzz_support.hpp"
#include "reference_patch.hpp"
#include "updater/self_update/apply_patch.hpp"

namespace {

constexpr std::uint64_t LARGEST_OUTPUT = std::uint64_t{1} << 20;

// The patch records of a stored patch; nullopt when the reference cannot say (a frame without
// a declared size, or one beyond the bound).
std::optional<std::optional<std::string>> reference_records(std::string_view stored) {
    const unsigned long long declared = ZSTD_getFrameContentSize(stored.data(), stored.size());
    if (declared == ZSTD_CONTENTSIZE_ERROR) return std::optional<std::string>();
    if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared > LARGEST_OUTPUT) return std::nullopt;
    ZSTD_frameHeader header{};
    if (ZSTD_getFrameHeader(&header, stored.data(), stored.size()) != 0 ||
        header.frameType != ZSTD_frame || header.dictID != 0 ||
        header.windowSize > (std::uint64_t{1} << 31) ||
        ZSTD_findFrameCompressedSize(stored.data(), stored.size()) != stored.size())
        return std::nullopt;
    std::string records(declared, '\0');
    const std::size_t rc =
        ZSTD_decompress(records.data(), records.size(), stored.data(), stored.size());
    if (ZSTD_isError(rc)) return std::optional<std::string>();
    records.resize(rc);
    return std::optional<std::string>(std::move(records));
}

// The record layout of apply_patch.hpp; nullopt where it refuses the patch.
std::optional<std::string> reference_patch(std::string_view old, std::string_view patch) {
    auto rebuilt = ov::fuzz::reference_apply_patch(old, patch);
    if (!rebuilt) return std::nullopt;
    return std::move(*rebuilt);
}

// Whether the size text is a number no larger than LARGEST_OUTPUT; text that is not a number
// stays in, for the command's usage error.
bool within_largest_output(const std::string& text) {
    if (text.empty()) return false;
    if (text.find_first_not_of("0123456789") != std::string::npos) return true;
    return text.size() <= 7 && std::stoull(text) <= LARGEST_OUTPUT;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = ov::fuzz::split_parts(ov::fuzz::as_text(data, size), 3);
    const auto folder = ov::fuzz::scratch_folder();
    ov::fuzz::write_bytes(folder / "old", parts[0]);
    ov::fuzz::write_bytes(folder / "patch.zst", parts[1]);
    std::filesystem::remove(folder / "new");
    // A size is a limit the caller grants: the shell always names one (the signed size), and a
    // larger one, or none, lets the command claim that much memory by design.
    const std::string size_text(parts[2]);
    if (!within_largest_output(size_text)) return 0;
    std::vector<std::string> args = {folder / "old", folder / "patch.zst", folder / "new",
                                     size_text};

    const int status = ov::release_tool::run_apply(args);

    const bool written = std::filesystem::exists(folder / "new");
    OV_FUZZ_CHECK(written == (status == ov::release_tool::EXIT_OK));
    const auto records = reference_records(parts[1]);
    if (status == ov::release_tool::EXIT_USAGE || !records) return 0;
    const auto expected = *records ? reference_patch(parts[0], **records) : std::nullopt;
    OV_FUZZ_CHECK(expected.has_value() == (status == ov::release_tool::EXIT_OK));
    if (expected) OV_FUZZ_CHECK(ov::fuzz::read_bytes(folder / "new") == *expected);
    return 0;
}
