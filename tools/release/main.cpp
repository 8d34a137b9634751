// ov-release: the publisher's tool. Shares the shell's own decoding, verification and patch
// code through ov_updater, so that what it signs and checks is exactly what the shell accepts.
#include <fmt/format.h>

#include <vector>

#include "commands.hpp"

namespace ov::release_tool {

int usage_error(const Command& command) {
    fmt::print(stderr, "usage: ov-release {} {}\n", command.name, command.usage);
    return EXIT_USAGE;
}

namespace {

int print_usage() {
    fmt::print(stderr, "usage: ov-release COMMAND ARGS...\n");
    for (const Command& command : commands())
        fmt::print(stderr, "  ov-release {} {}\n", command.name, command.usage);
    return EXIT_USAGE;
}

}  // namespace
}  // namespace ov::release_tool

int main(int argc, char** argv) {
    using namespace ov::release_tool;
    const std::vector<std::string> args(argv + (argc > 1 ? 2 : argc), argv + argc);
    if (argc < 2) return print_usage();
    for (const Command& command : commands())
        if (command.name == argv[1]) return command.run(args);
    return print_usage();
}
