#include <vector>

#include "commands.hpp"

namespace ov::release_tool {

// Each command's run function lives in a file of its own (keygen.cpp, sign.cpp, ...) and is
// declared in commands.hpp.
std::span<const Command> commands() {
    static const std::vector<Command> table = {
        {"keygen", "OUT", run_keygen},
        {"sign", "KEYFILE FILE", run_sign},
        {"verify", "PUBFILE FILE SIGFILE", run_verify},
        {"diff", "OLD NEW PATCH", run_diff},
        {"apply", "OLD PATCH NEW [SIZE]", run_apply},
        {"shards", "ASSETS_DIR OUT_DIR [--shards N] [--key-prefix PREFIX]", run_shards},
        {"publish",
         "OUT_DIR --key KEYFILE --version VERSION --assets ASSETS_DIR [--track TRACK] "
         "[--min VERSION] [--prefetch PREFIX]... [--no-prefetch] [--shards N] "
         "[--build EXE [--platform WORD] [--from OLD_EXE]... [--level N]] "
         "[--build PLATFORM=EXE [--from PLATFORM=OLD_EXE]... [--level N]]",
         run_publish},
    };
    return table;
}

int usage_error(std::string_view name) {
    for (const Command& command : commands())
        if (command.name == name) return usage_error(command);
    return EXIT_USAGE;
}

}  // namespace ov::release_tool
