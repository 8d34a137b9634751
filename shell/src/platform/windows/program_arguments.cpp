#include "platform/program_arguments.hpp"

#include <windows.h>

#include "platform/windows/command_line.hpp"
#include "platform/windows/win_text.hpp"

namespace ov::platform {

std::vector<std::string> program_arguments(int, char**) {
    std::vector<std::string> arguments;
    for (const auto& word : split_command_line(::GetCommandLineW()))
        arguments.push_back(utf8_text(word));
    return arguments;
}

}  // namespace ov::platform
