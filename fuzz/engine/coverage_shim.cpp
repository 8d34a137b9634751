// Feeds g++'s -fsanitize-coverage=trace-pc callbacks to libFuzzer. libFuzzer (from clang's
// runtime) only reads coverage from counter arrays that clang registers; g++ calls one function
// at every basic block instead. This file owns one counter array, registers it with libFuzzer
// before main, and counts each block into the slot its address hashes to. The engine archive's
// own __sanitizer_cov_trace_pc (which only refuses to run) is weakened at build time so that
// this one is linked. Comparisons (trace-cmp) go to libFuzzer's own handlers unchanged.
//
// A block's slot comes from its offset in the program, not its address: the program is loaded
// at a random address each run, and slots hashed from addresses would collide differently each
// time, so that the same seed would not explore the same inputs. All instrumented code is linked
// into the program itself (static libraries), so the offset is the same in every run.
#include <cstddef>
#include <cstdint>

namespace {

constexpr int SLOT_BITS = 18;
constexpr std::size_t SLOTS = std::size_t{1} << SLOT_BITS;

alignas(64) std::uint8_t counters[SLOTS];

// libFuzzer's table of "PCs", one per counter. The slots stand for the blocks that hash to them;
// their numbers are what the engine counts as coverage ("cov:").
struct PcEntry {
    std::uintptr_t pc;
    std::uintptr_t flags;
};
PcEntry slot_table[SLOTS];

// Only the thread that runs the inputs (the program's first, where libFuzzer calls the target)
// counts. A target's other threads (a stand-in HTTP server, a detached job) run alongside the
// engine: their blocks would land in whichever input's counters are open when they run, so that
// the same seed would not explore the same inputs.
constinit thread_local bool counted_thread = false;

}  // namespace

// The program's first byte, placed by the linker.
extern "C" const char __executable_start[];

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);
extern "C" void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);
extern "C" void __sanitizer_cov_trace_pc();
extern "C" void __sanitizer_cov_trace_cmpf(float, float);
extern "C" void __sanitizer_cov_trace_cmpd(double, double);

__attribute__((constructor, no_sanitize_coverage)) static void register_counters() {
    counted_thread = true;
    for (std::size_t i = 0; i < SLOTS; ++i)
        slot_table[i] = {i + 1, 0};
    __sanitizer_cov_8bit_counters_init(counters, counters + SLOTS);
    __sanitizer_cov_pcs_init(reinterpret_cast<const std::uintptr_t*>(slot_table),
                             reinterpret_cast<const std::uintptr_t*>(slot_table + SLOTS));
}

extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined, no_sanitize_coverage)) void
__sanitizer_cov_trace_pc() {
    if (!counted_thread) return;
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) -
                    reinterpret_cast<std::uintptr_t>(__executable_start);
    // Fibonacci hashing spreads nearby block addresses over the whole array.
    ++counters[(pc * 0x9E3779B97F4A7C15ULL) >> (64 - SLOT_BITS)];
}

// g++ also reports comparisons of floating-point numbers, which libFuzzer does not take.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}
