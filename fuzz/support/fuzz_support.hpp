#pragma once
// What the fuzz targets share: one input split into parts, a scratch folder of the process's
// own, a strict JSON parser as the reference for the JSON readers, and the check that turns a
// broken property into a crash that the engine (or the replay test) reports.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The entry point every target defines; the engine (or the replay program) calls it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace ov::fuzz {

// Separates the parts of an input that carries more than one file or text (old bytes and a
// patch, a message and its signature). Seeds are written with it; the dictionaries hold it.
inline constexpr std::string_view PART_SEPARATOR = "\n--8<--\n";

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Exactly n parts: split at the first n - 1 separators; the last part holds the rest, and parts
// beyond the input's separators are empty.
std::vector<std::string_view> split_parts(std::string_view input, std::size_t n);

[[noreturn]] void property_broken(const char* condition, const char* file, int line);

// A property every input must keep; the engine reports the input that breaks it.
#define OV_FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : ::ov::fuzz::property_broken(#condition, __FILE__, __LINE__))

// A folder for this process alone (the one OV_FUZZ_SCRATCH names, where it is set), made on
// first use and removed at exit.
const std::filesystem::path& scratch_folder();
void write_bytes(const std::filesystem::path& file, std::string_view bytes);
// The file's bytes; empty when it cannot be read.
std::string read_bytes(const std::filesystem::path& file);

// What a strict parser (RFC 8259, nothing after the document but whitespace, valid UTF-8; no
// NUL byte anywhere) says of a text. A number out of a double's range is valid JSON that this
// parser cannot hold: "unknown" then, as for texts too deep for it, texts that start with a
// byte order mark (which a reader may ignore or refuse) and texts with an integer beyond 64 bits
// (a limit of range that a reader may set).
enum class StrictJson { valid, invalid, unknown };
StrictJson strict_json(std::string_view text);

// The development release key pair of the tree (devsite/), which the fuzz build trusts.
std::string dev_secret_key_text();
std::string dev_public_key_text();

}  // namespace ov::fuzz
