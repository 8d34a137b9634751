#include "main/log/log.hpp"

#include <string>

#include "core/utf8_text.hpp"
#include "main/log/console_output.hpp"
#include "platform/files.hpp"

namespace ov {

void Log::operator()(std::string_view line) const {
    // Text from servers, pages and files reaches log lines: escaped, it can neither start a
    // line of its own nor drive the terminal that shows standard output.
    std::string whole = escape_controls(line);
    whole += '\n';
    print_out(whole);
    (void)platform::append_to_file(m_file, whole);  // a failure costs this line only
}

}  // namespace ov
