#include "updater/assets/part_folders.hpp"

#include <utility>

#include "core/utf8_path.hpp"

namespace ov {

Result<PartFolders::Reached> PartFolders::reach(std::string_view folder) {
    if (m_held && m_held_path == folder) return Reached{&*m_held, 0, true};
    forget();
    auto walked = platform::create_folders_below(m_cache_folder, path_from_utf8(folder));
    if (!walked) return fail(std::move(walked).error());
    const std::size_t created = walked->created();
    m_held = std::move(*walked);
    m_held_path = folder;
    return Reached{&*m_held, created, false};
}

void PartFolders::forget() {
    m_held.reset();
    m_held_path.clear();
}

}  // namespace ov
