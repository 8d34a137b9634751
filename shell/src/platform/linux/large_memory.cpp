#include "platform/large_memory.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace ov::platform {

void* allocate_large(std::size_t bytes) {
    const std::size_t length = whole_large_blocks(bytes);
    // Huge pages cover aligned blocks only: map one block more and cut the ends off.
    void* mapped = ::mmap(nullptr, length + LARGE_BLOCK, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + LARGE_BLOCK - 1) / LARGE_BLOCK * LARGE_BLOCK;
    if (aligned > start) ::munmap(mapped, aligned - start);
    if (const std::size_t tail = start + LARGE_BLOCK - aligned; tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    // Advice only: a system without huge pages gives plain ones.
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void free_large(void* block, std::size_t bytes) noexcept {
    ::munmap(block, whole_large_blocks(bytes));
}

}  // namespace ov::platform
