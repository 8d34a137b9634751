#include <string>
#include <vector>

#include "main/startup.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return ov::run_shell(args);
}
