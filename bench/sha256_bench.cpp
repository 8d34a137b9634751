// SHA-256 of the system's cryptography (OpenSSL's libcrypto on Linux, CNG on Windows) against
// libsodium's portable one, over what a first sync hashes: files of 16 KiB, each hashed on its
// own. Prints the throughput of each and their ratio; the best of five runs counts.
//   ov_sha256_bench [MIB]   (default 64)
#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/sha256.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t FILE_SIZE = 16 * 1024;
constexpr int RUNS = 5;

// Seconds of the fastest of RUNS runs of hashing `files` pieces; `sink` keeps the work.
template <class Hash>
double best_seconds(std::size_t files, const std::string& piece, Hash hash, unsigned& sink) {
    double best = 1e9;
    for (int run = 0; run < RUNS; ++run) {
        const auto start = Clock::now();
        for (std::size_t i = 0; i < files; ++i)
            sink += hash(piece);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::size_t files = std::max<std::size_t>(mib * 1024 * 1024 / FILE_SIZE, 1);
    std::string piece(FILE_SIZE, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<char>(i * 131 + 7);
    if (sodium_init() < 0) return 1;

    unsigned sink = 0;
    ov::platform::Sha256 system;
    const double system_seconds = best_seconds(
        files, piece,
        [&](std::string_view bytes) {
            system.update(bytes);
            return unsigned{system.finish()[0]};
        },
        sink);
    crypto_hash_sha256_state state;
    const double sodium_seconds = best_seconds(
        files, piece,
        [&](std::string_view bytes) {
            unsigned char digest[crypto_hash_sha256_BYTES];
            crypto_hash_sha256_init(&state);
            crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()),
                                      bytes.size());
            crypto_hash_sha256_final(&state, digest);
            return unsigned{digest[0]};
        },
        sink);

    const double bytes = static_cast<double>(files * FILE_SIZE);
    fmt::print("{} files of 16 KiB, best of {} runs (checksum {})\n", files, RUNS, sink % 10);
    fmt::print("system SHA-256:    {:8.1f} MB/s, {:6.2f} us per file\n",
               bytes / system_seconds / 1e6, system_seconds / static_cast<double>(files) * 1e6);
    fmt::print("libsodium SHA-256: {:8.1f} MB/s, {:6.2f} us per file\n",
               bytes / sodium_seconds / 1e6, sodium_seconds / static_cast<double>(files) * 1e6);
    fmt::print("libsodium / system time: {:.2f}x\n", sodium_seconds / system_seconds);
    return 0;
}
