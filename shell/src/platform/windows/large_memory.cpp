#include "platform/large_memory.hpp"

#include <malloc.h>

namespace ov::platform {

// Large pages on Windows need a privilege that players do not have: plain pages, aligned as on
// Linux.
void* allocate_large(std::size_t bytes) {
    void* block = ::_aligned_malloc(whole_large_blocks(bytes), LARGE_BLOCK);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void free_large(void* block, std::size_t) noexcept {
    ::_aligned_free(block);
}

}  // namespace ov::platform
