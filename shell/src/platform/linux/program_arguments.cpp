#include "platform/program_arguments.hpp"

namespace ov::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace ov::platform
