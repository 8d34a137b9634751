#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/large_memory.hpp"
#include "updater/assets/text_store.hpp"
#include "updater/release/release.hpp"

namespace ov {

// Every asset file of a release: path → (size, digest), in byte order of the paths. Filled by
// adding the files of each shard in shard order and then sealing; of the files added with the
// same path, the last one stays.
class Manifest {
public:
    // Room for this many files in all, reserved before adding the first (unused room costs no
    // memory until it is used; growing later copies every file added so far).
    void reserve(std::size_t files) { m_files.reserve(files); }
    void add(std::string_view path, std::uint64_t size, std::string_view sha256);
    // As add, but keeps the views instead of copying their texts: those must stay alive as
    // long as the manifest's files, as those of a text it shares do.
    void add_viewing(std::string_view path, std::uint64_t size, std::string_view sha256);
    // Keeps text alive until the manifest is cleared or dropped.
    void share(std::shared_ptr<const void> text);
    void seal();
    void clear();

    // In byte order of the paths (once sealed).
    std::span<const ManifestFile> files() const { return m_files; }
    std::size_t size() const { return m_files.size(); }
    const ManifestFile* find(std::string_view path) const;

private:
    using Files = std::vector<ManifestFile, platform::LargeAllocator<ManifestFile>>;
    void merge_runs();
    void keep_last_of_each_path();

    TextStore m_text;
    std::vector<std::shared_ptr<const void>> m_shared;
    Files m_files;
    std::vector<std::size_t> m_run_starts;  // where a path below the one before it was added
};

}  // namespace ov
