#include "updater/assets/text_store.hpp"

#include <algorithm>
#include <cstring>

#include "platform/large_memory.hpp"

namespace ov {

void TextStore::FreeBlock::operator()(char* block) const {
    platform::LargeAllocator<char>().deallocate(block, size);
}

std::string_view TextStore::store(std::string_view text) {
    if (text.empty()) return std::string_view("", 0);
    if (text.size() > m_left) {
        const std::size_t next = m_blocks.empty() ? FIRST_BLOCK
                                                  : std::min(m_blocks.back().get_deleter().size * 2,
                                                             platform::LARGE_BLOCK);
        const std::size_t size = std::max(next, text.size());
        m_blocks.emplace_back(platform::LargeAllocator<char>().allocate(size), FreeBlock{size});
        m_free = m_blocks.back().get();
        m_left = size;
    }
    std::memcpy(m_free, text.data(), text.size());
    const std::string_view stored(m_free, text.size());
    m_free += text.size();
    m_left -= text.size();
    return stored;
}

void TextStore::clear() {
    m_blocks.clear();
    m_free = nullptr;
    m_left = 0;
}

}  // namespace ov
