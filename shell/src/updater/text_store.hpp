#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace ov {

// Keeps copies of many short texts in a few large blocks that never move, so that views of them
// stay valid for the store's lifetime. The asset index and manifest hold 100 000s of paths and
// digests: one block per 256 KiB instead of two heap strings per entry.
class TextStore {
public:
    std::string_view store(std::string_view text);
    void clear();

private:
    static constexpr std::size_t BLOCK = 256 * 1024;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_free = nullptr;
    std::size_t m_left = 0;
};

}  // namespace ov
