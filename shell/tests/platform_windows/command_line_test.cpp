// The restart hands the new build this run's arguments through one command line: each list of
// words must split back into exactly the same words.
#include "platform/windows/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/win_text.hpp"

namespace ov::platform {
namespace {

TEST(CommandLine, EveryListOfWordsSplitsBackIntoTheSameWords) {
    const std::string program = "C:\\Program Files\\Oakvale\\ov-shell.exe";
    const std::vector<std::vector<std::string>> cases{
        {},
        {"--site", "https://oakvale.example"},
        {"two words", "tab\there", "new\nline"},
        {"", "--data-dir", ""},
        {"say \"hi\"", "\"", "\"\""},
        {"C:\\folder\\", "C:\\folder\\\\", "\\\\server\\share\\"},
        {"a\\\"b", "a\\\\\"b", "\\"},
        {"end with space ", " start with space"},
        {"caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x8c\xb3 tree"},
        {"--data-dir=C:\\Users\\J\xc3\xa9r\xc3\xb4me\\AppData\\Local\\Oakvale test\\"},
    };
    for (const auto& args : cases) {
        std::vector<std::wstring> words{wide_text(program)};
        for (const auto& arg : args)
            words.push_back(wide_text(arg));
        const std::wstring line = command_line_of(words);
        SCOPED_TRACE(utf8_text(line));
        EXPECT_EQ(split_command_line(line), words);
    }
}

}  // namespace
}  // namespace ov::platform
