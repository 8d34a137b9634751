#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace ov::platform {

// Memory for the big working tables of one run (the asset index and manifest: MiBs filled once).
// On some virtual machines the first touch of each fresh 4 KiB page costs some 10 µs, more than
// the work done with the memory; blocks of LARGE_BLOCK bytes and more therefore ask the system
// for huge pages, which are touched once per 2 MiB. Where there are none, they are plain pages.
inline constexpr std::size_t LARGE_BLOCK = std::size_t{2} << 20;

// `bytes` rounded up to whole blocks of LARGE_BLOCK.
constexpr std::size_t whole_large_blocks(std::size_t bytes) {
    return (bytes + LARGE_BLOCK - 1) / LARGE_BLOCK * LARGE_BLOCK;
}

// At least `bytes` bytes (LARGE_BLOCK or more), aligned to LARGE_BLOCK; throws std::bad_alloc.
void* allocate_large(std::size_t bytes);
// Gives back a block of allocate_large with the same byte count.
void free_large(void* block, std::size_t bytes) noexcept;

// An allocator for containers that may grow large: requests of LARGE_BLOCK bytes and more get
// blocks of allocate_large, smaller ones come from the heap.
template <class T>
struct LargeAllocator {
    using value_type = T;

    LargeAllocator() = default;
    template <class U>
    explicit LargeAllocator(const LargeAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        if (count * sizeof(T) < LARGE_BLOCK) return std::allocator<T>().allocate(count);
        return static_cast<T*>(allocate_large(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept {
        if (count * sizeof(T) < LARGE_BLOCK)
            std::allocator<T>().deallocate(block, count);
        else
            free_large(block, count * sizeof(T));
    }
    friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
};

}  // namespace ov::platform
