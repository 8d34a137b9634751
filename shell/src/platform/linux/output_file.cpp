#include "platform/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/linux/fd_writes.hpp"

namespace ov::platform {

Result<OutputFile> OutputFile::create(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(system_error(errno));
    return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        if (m_handle >= 0) ::close(static_cast<int>(m_handle));
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

OutputFile::~OutputFile() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
}

Result<void> OutputFile::write(std::string_view bytes) {
    return write_all(static_cast<int>(m_handle), bytes);
}

Result<void> OutputFile::close() {
    const int fd = static_cast<int>(std::exchange(m_handle, -1));
    if (fd >= 0 && ::close(fd) != 0) return fail(system_error(errno));
    return {};
}

}  // namespace ov::platform
