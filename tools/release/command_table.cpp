#include <vector>

#include "commands.hpp"

namespace ov::release_tool {

// Each command's run function lives in a file of its own (keygen.cpp, sign.cpp, ...) and is
// declared in commands.hpp.
std::span<const Command> commands() {
    static const std::vector<Command> table = {DIFF_COMMAND, APPLY_COMMAND};
    return table;
}

}  // namespace ov::release_tool
