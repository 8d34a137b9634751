#include "updater/manifest.hpp"

#include <algorithm>

namespace ov {

void Manifest::add(std::string_view path, std::uint64_t size, std::string_view sha256) {
    if (!m_files.empty() && path < m_files.back().path) m_run_starts.push_back(m_files.size());
    m_files.push_back({m_text.store(path), size, m_text.store(sha256)});
}

void Manifest::seal() {
    // Shards list their files in order, so the files come in a few ascending runs: merging them
    // pairwise costs far fewer comparisons than sorting. Merges are stable, so of equal paths
    // the one added last stays last.
    const auto by_path = [](const ManifestFile& a, const ManifestFile& b) {
        return a.path < b.path;
    };
    std::vector<std::size_t> bounds = {0};
    bounds.insert(bounds.end(), m_run_starts.begin(), m_run_starts.end());
    bounds.push_back(m_files.size());
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged;
        for (std::size_t i = 0; i + 1 < bounds.size(); i += 2) {
            merged.push_back(bounds[i]);
            if (i + 2 < bounds.size())
                std::inplace_merge(m_files.begin() + bounds[i], m_files.begin() + bounds[i + 1],
                                   m_files.begin() + bounds[i + 2], by_path);
        }
        merged.push_back(m_files.size());
        bounds = std::move(merged);
    }
    m_run_starts.clear();
    // Of a run of equal paths (in the order added), keep the last.
    auto kept = m_files.begin();
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        const auto next = it + 1;
        if (next != m_files.end() && next->path == it->path) continue;
        *kept++ = *it;
    }
    m_files.erase(kept, m_files.end());
}

void Manifest::clear() {
    m_files.clear();
    m_run_starts.clear();
    m_text.clear();
}

const ManifestFile* Manifest::find(std::string_view path) const {
    const auto it = std::ranges::lower_bound(m_files, path, {}, &ManifestFile::path);
    return it != m_files.end() && it->path == path ? &*it : nullptr;
}

}  // namespace ov
