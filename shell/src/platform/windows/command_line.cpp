#include "platform/windows/command_line.hpp"

#include <windows.h>

#include <shellapi.h>

namespace ov::platform {

namespace {

// The program's name is read up to the next quote or space, backslashes as they are: it can
// hold neither a quote nor (unquoted) a space.
void append_program(std::wstring& line, const std::wstring& program) {
    line += L'"';
    line += program;
    line += L'"';
}

void append_argument(std::wstring& line, const std::wstring& word) {
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += word;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped by one more.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // Before the closing quote, every backslash is doubled.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

std::wstring command_line_of(std::span<const std::wstring> words) {
    std::wstring line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) line += L' ';
        if (i == 0)
            append_program(line, words[i]);
        else
            append_argument(line, words[i]);
    }
    return line;
}

std::vector<std::wstring> split_command_line(const std::wstring& line) {
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(line.c_str(), &count);
    if (words == nullptr) return {};
    std::vector<std::wstring> result(words, words + count);
    ::LocalFree(words);
    return result;
}

}  // namespace ov::platform
