#include "updater/text_store.hpp"

#include <algorithm>
#include <cstring>

namespace ov {

std::string_view TextStore::store(std::string_view text) {
    if (text.empty()) return std::string_view("", 0);
    if (text.size() > m_left) {
        const std::size_t size = std::max(BLOCK, text.size());
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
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
