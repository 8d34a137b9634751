#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace ov {

// Keeps copies of many short texts in a few large blocks that never move, so that views of them
// stay valid for the store's lifetime. The asset index and manifest hold 100 000s of paths and
// digests: a few blocks instead of two heap strings per entry.
class TextStore {
public:
    std::string_view store(std::string_view text);
    void clear();

private:
    // The first block is small and each next one twice the one before, up to the size of a
    // huge page: a store of a few texts stays small, one of many MiBs takes whole huge pages.
    static constexpr std::size_t FIRST_BLOCK = 64 * 1024;
    struct FreeBlock {
        std::size_t size = 0;
        void operator()(char* block) const;
    };
    std::vector<std::unique_ptr<char[], FreeBlock>> m_blocks;
    char* m_free = nullptr;
    std::size_t m_left = 0;
};

}  // namespace ov
