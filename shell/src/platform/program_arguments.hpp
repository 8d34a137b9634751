#pragma once

#include <string>
#include <vector>

namespace ov::platform {

// The program's arguments as UTF-8, the program's name first: main's own on Linux; on Windows
// read from the process's UTF-16 command line, which main's narrow ones would have passed
// through the ANSI code page.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace ov::platform
