#pragma once

#include <filesystem>
#include <string_view>

#include "core/log_sink.hpp"

namespace ov {

// The shell's plain-text log: every line is echoed to standard output and appended, with a
// line feed and nothing else, to the log file. Control characters and invalid UTF-8 in a line
// are written as escapes ("\n", "\x1b"), so one call is always one line. The file is opened and
// closed for every line, so another program may read, rename or delete it at any time. A failure
// costs the line.
class Log {
public:
    explicit Log(std::filesystem::path file) : m_file(std::move(file)) {}

    void operator()(std::string_view line) const;

    const std::filesystem::path& file() const { return m_file; }
    LogSink sink() const {
        return [log = *this](std::string_view line) { log(line); };
    }

private:
    std::filesystem::path m_file;
};

}  // namespace ov
