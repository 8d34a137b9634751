#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/large_memory.hpp"
#include "updater/assets/text_store.hpp"

namespace ov {

// The asset index: each asset path written by a sync → the digest it was written from, in byte
// order of the paths. Its file is one compact JSON object with the members in that order.
class AssetIndex {
public:
    AssetIndex();
    ~AssetIndex();
    AssetIndex(AssetIndex&&) noexcept;
    AssetIndex& operator=(AssetIndex&&) noexcept;

    // The index in a file; nullopt when the file cannot be read or is not one JSON object whose
    // members are all strings.
    static std::optional<AssetIndex> read(const std::filesystem::path& file);
    // Appends the index file's text to out.
    void write_json(std::string& out) const;

    struct Entry {
        std::string_view path;
        std::string_view digest;
    };

    std::optional<std::string_view> find(std::string_view path) const;
    // Finds paths asked in ascending order by stepping forward from the last one found instead
    // of searching the whole index for each. Stays valid while entries are only set, not erased.
    class OrderedFinder {
    public:
        explicit OrderedFinder(const AssetIndex& index) : m_index(index) {}
        // The entry of path, or nullptr; valid while the entry is neither set nor erased.
        const Entry* find(std::string_view path);

    private:
        const AssetIndex& m_index;
        std::size_t m_next = 0;  // the first entry not below the last path asked
    };

    // The text of the index file, which the paths and digests read from it view (those that
    // needed no unescaping: all of them in a file the sync wrote). Whoever views them too (the
    // manifest, instead of copying 100 000s of them) keeps this text alive.
    std::shared_ptr<const void> file_text() const;
    bool in_file_text(std::string_view text) const;
    void set(std::string_view path, std::string_view digest);
    // Drops every entry for which stale(path) is true, asking in byte order of the paths;
    // returns how many were dropped.
    template <class Stale>
    std::uint64_t erase_if(Stale&& stale);

    // Changes with every set and every erase that drops an entry, to a number that no other
    // state of any index in this process has had: the cache tells from it whether its index
    // file still holds this index.
    std::uint64_t version() const { return m_version; }

    std::size_t size() const { return m_entries.size() + m_added.size(); }
    bool empty() const { return size() == 0; }
    // Calls visit(path, digest) for every entry in byte order of the paths.
    template <class Visit>
    void for_each(Visit&& visit) const;

private:
    const Entry* find_entry(std::string_view path) const;
    void merge_added();
    void changed();

    struct FileText;  // the text read from the file, which most entries view
    std::shared_ptr<const FileText> m_file;
    TextStore m_text;  // the strings set since
    using Entries = std::vector<Entry, platform::LargeAllocator<Entry>>;
    Entries m_entries;  // sorted, unique paths
    Entries m_added;    // sorted, unique, none of them in m_entries
    std::uint64_t m_version;
};

template <class Stale>
std::uint64_t AssetIndex::erase_if(Stale&& stale) {
    merge_added();
    auto kept = m_entries.begin();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (!stale(it->path)) *kept++ = *it;
    const auto dropped = static_cast<std::uint64_t>(m_entries.end() - kept);
    m_entries.erase(kept, m_entries.end());
    if (dropped > 0) changed();
    return dropped;
}

template <class Visit>
void AssetIndex::for_each(Visit&& visit) const {
    auto entry = m_entries.begin();
    auto added = m_added.begin();
    while (entry != m_entries.end() || added != m_added.end()) {
        const bool from_added =
            entry == m_entries.end() || (added != m_added.end() && added->path < entry->path);
        const Entry& next = from_added ? *added++ : *entry++;
        visit(next.path, next.digest);
    }
}

}  // namespace ov
