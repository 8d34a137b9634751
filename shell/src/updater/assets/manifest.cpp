#include "updater/assets/manifest.hpp"

#include <algorithm>
#include <iterator>

namespace ov {

void Manifest::add(std::string_view path, std::uint64_t size, std::string_view sha256) {
    add_viewing(m_text.store(path), size, m_text.store(sha256));
}

void Manifest::add_viewing(std::string_view path, std::uint64_t size, std::string_view sha256) {
    if (!m_files.empty() && path < m_files.back().path) m_run_starts.push_back(m_files.size());
    m_files.push_back({path, size, sha256});
}

void Manifest::share(std::shared_ptr<const void> text) {
    if (text && std::ranges::find(m_shared, text) == m_shared.end())
        m_shared.push_back(std::move(text));
}

void Manifest::seal() {
    merge_runs();
    keep_last_of_each_path();
}

void Manifest::merge_runs() {
    // Shards list their files in order, so the files come in a few ascending runs: merging them
    // pairwise costs far fewer comparisons than sorting. Each round merges into the other of two
    // tables. std::merge takes equal paths from the first run first, so of equal paths the one
    // added last stays last.
    if (m_run_starts.empty()) return;
    const auto by_path = [](const ManifestFile& a, const ManifestFile& b) {
        return a.path < b.path;
    };
    std::vector<std::size_t> bounds = {0};
    bounds.insert(bounds.end(), m_run_starts.begin(), m_run_starts.end());
    bounds.push_back(m_files.size());
    m_run_starts.clear();
    Files merged_files;
    merged_files.reserve(m_files.size());
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged_bounds;
        for (std::size_t i = 0; i + 1 < bounds.size(); i += 2) {
            merged_bounds.push_back(bounds[i]);
            const auto first = m_files.begin() + bounds[i];
            const auto middle = m_files.begin() + bounds[i + 1];
            const auto last = i + 2 < bounds.size() ? m_files.begin() + bounds[i + 2] : middle;
            std::merge(first, middle, middle, last, std::back_inserter(merged_files), by_path);
        }
        merged_bounds.push_back(m_files.size());
        bounds = std::move(merged_bounds);
        m_files.swap(merged_files);
        merged_files.clear();
    }
}

void Manifest::keep_last_of_each_path() {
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
    m_shared.clear();
}

const ManifestFile* Manifest::find(std::string_view path) const {
    const auto it = std::ranges::lower_bound(m_files, path, {}, &ManifestFile::path);
    return it != m_files.end() && it->path == path ? &*it : nullptr;
}

}  // namespace ov
