/*
 * Writes text to the standard streams and flushes after each write, so that a line shows at once
 * even when the stream is buffered.
 */
#include "main/log/console_output.hpp"

#include <cstdio>
#include <string>

namespace ov {

namespace {

void write_whole(std::FILE* stream, std::string_view text) {
    (void)std::fwrite(text.data(), 1, text.size(), stream);
    (void)std::fflush(stream);
}

}  // namespace

int start_failed(std::string_view text) {
    write_whole(stderr, "Error: " + std::string(text) + "\n");
    return 1;
}

void print_out(std::string_view text) {
    write_whole(stdout, text);
}

}  // namespace ov
