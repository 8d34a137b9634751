#include "main/log.hpp"

#include <string>

#include "main/console_output.hpp"
#include "platform/files.hpp"

namespace ov {

void Log::operator()(std::string_view line) const {
    std::string whole(line);
    whole += '\n';
    print_out(whole);
    (void)platform::append_to_file(m_file, whole);  // a failure costs this line only
}

}  // namespace ov
