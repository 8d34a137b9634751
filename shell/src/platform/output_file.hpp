#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace ov::platform {

// A file open for writing, created or truncated, closed when destroyed: for writing a download
// piece by piece as it arrives. Errors are the system's text.
class OutputFile {
public:
    static Result<OutputFile> create(const std::filesystem::path& file);
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Writes all the bytes at the end of what was written so far.
    Result<void> write(std::string_view bytes);
    // Closes the file, reporting what the close reports (a write the system had deferred).
    Result<void> close();

private:
    friend class FolderBelow;
    explicit OutputFile(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle = -1;  // a file descriptor here, a HANDLE on Windows
};

// A folder reached from a root one name at a time, following no symbolic link below the root,
// held open so that files are created in it without walking the path again.
class FolderBelow {
public:
    FolderBelow(FolderBelow&& other) noexcept;
    FolderBelow& operator=(FolderBelow&& other) noexcept;
    FolderBelow(const FolderBelow&) = delete;
    FolderBelow& operator=(const FolderBelow&) = delete;
    ~FolderBelow();

    // How many folders the walk created: the innermost ones.
    std::size_t created() const { return m_created; }
    // As OutputFile::create, for the file `name` (a plain name) in this folder; a symbolic link
    // where it goes is an error.
    Result<OutputFile> create_file(const std::filesystem::path& name) const;

private:
    friend Result<FolderBelow> create_folders_below(const std::filesystem::path& root,
                                                    const std::filesystem::path& relative);
    FolderBelow(std::intptr_t handle, std::size_t created) : m_handle(handle), m_created(created) {}
    std::intptr_t m_handle = -1;  // a file descriptor here, a HANDLE on Windows
    std::size_t m_created = 0;
};

// Creates the missing folders of `relative` (a relative path of plain names) below the existing
// folder `root`, following no symbolic link below root: a link, or anything else that is not a
// folder, where one of them goes is an error (the system's text). Returns the innermost folder
// (root itself when relative is empty), open.
Result<FolderBelow> create_folders_below(const std::filesystem::path& root,
                                         const std::filesystem::path& relative);

}  // namespace ov::platform
