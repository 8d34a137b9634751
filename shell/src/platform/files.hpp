#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ov::platform {

// Opens the file for appending (creating it when missing, shared with other openers for
// reading, writing and deletion), writes the bytes at its end in one write, and closes it.
Result<void> append_to_file(const std::filesystem::path& file, std::string_view bytes);

// A file open for reading, closed when destroyed: for reading whole files straight into memory
// the caller reuses. Errors are the system's text.
class InputFile {
public:
    static Result<InputFile> open(const std::filesystem::path& file);
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // The size the file had when it was opened (0 when unknown); it may change afterwards.
    std::uint64_t size() const { return m_size; }
    // Reads up to into.size() bytes; 0 at the end of the file.
    Result<std::size_t> read(std::span<char> into);

private:
    InputFile(std::intptr_t handle, std::uint64_t size) : m_handle(handle), m_size(size) {}
    std::intptr_t m_handle = -1;  // a file descriptor here, a HANDLE on Windows
    std::uint64_t m_size = 0;
};

// Reads the whole file into text (a string type), replacing its content and reusing its memory:
// one open, one metadata read, and for a file that keeps its size one read of all its bytes
// (and one that finds the end). `spare` bytes of room stay after the content, for a parser
// that reads past the end. The error is the system's text.
template <class Text>
Result<void> read_whole_file_into(const std::filesystem::path& file, Text& text,
                                  std::size_t spare = 0) {
    auto input = InputFile::open(file);
    if (!input) return fail(std::move(input).error());
    text.clear();
    // One byte more than the expected size, so that the end is seen without growing.
    std::size_t room = static_cast<std::size_t>(input->size()) + 1;
    for (;;) {
        if (text.size() == room) room *= 2;
        const std::size_t used = text.size();
        Result<std::size_t> got = std::size_t{0};
        text.resize_and_overwrite(room + spare, [&](char* data, std::size_t) {
            got = input->read(std::span(data + used, room - used));
            return used + got.value_or(0);
        });
        if (!got) return fail(std::move(got).error());
        if (*got == 0) return {};
    }
}

// The whole content of a file; the error is the system's text.
Result<std::string> read_whole_file(const std::filesystem::path& file);

// Creates a file that only its owner may read and write (the file must not exist yet) and
// writes the bytes into it. For secret keys: the file is never readable by others.
Result<void> create_private_file(const std::filesystem::path& file, std::string_view bytes);

// Creates the file or truncates it, and writes the bytes. The error is the system's text.
Result<void> write_whole_file(const std::filesystem::path& file, std::string_view bytes);

// The size of the regular file at the path (UTF-8 on Windows, bytes as they are on Linux) from one
// metadata read; nullopt when that fails or the path is not a regular file. Takes the path as text
// so that a loop over 100 000s of files builds no path objects.
std::optional<std::uint64_t> regular_file_size(const std::string& path);

// The type of the entry at the path itself, never of what a link names: a symbolic link, and on
// Windows every reparse point (a junction too), is `symlink`; `not_found` when there is none;
// `none` when it cannot be told.
std::filesystem::file_type entry_type(const std::filesystem::path& path);

// Removes the entry at the path and, for a folder, everything below it: a link below it is
// removed itself, never what it names (the standard library's remove_all follows junctions on
// Windows). Failures are ignored: what could not be removed stays.
void remove_tree(const std::filesystem::path& path);

// Writes bytes to file (created or truncated) with the permission bits of the file `like`, so
// that a new build can run as the old one did, and flushes it to the disk before returning.
// Errors: the system's text.
Result<void> write_executable(const std::filesystem::path& file, std::string_view bytes,
                              const std::filesystem::path& like);

}  // namespace ov::platform
