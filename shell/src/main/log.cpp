#include "main/log.hpp"

#include <cstdio>
#include <string>

#include "platform/files.hpp"

namespace ov {

void Log::operator()(std::string_view line) const {
    std::string whole(line);
    whole += '\n';
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
    (void)platform::append_to_file(m_file, whole);  // a failure costs this line only
}

}  // namespace ov
