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
    // As create, for the file at `relative` (a relative path of plain names) below the folder
    // `root`, following no symbolic link below root: a link where one of its folders or the
    // file itself goes is an error.
    static Result<OutputFile> create_below(const std::filesystem::path& root,
                                           const std::filesystem::path& relative);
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
    explicit OutputFile(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle = -1;  // a file descriptor here, a HANDLE on Windows
};

// Creates the missing folders of `relative` (a relative path of plain names) below the existing
// folder `root`, following no symbolic link below root: a link, or anything else that is not a
// folder, where one of them goes is an error (the system's text). Returns how many it created:
// the innermost ones.
Result<std::size_t> create_folders_below(const std::filesystem::path& root,
                                         const std::filesystem::path& relative);

}  // namespace ov::platform
