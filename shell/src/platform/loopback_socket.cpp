#include "platform/loopback_socket.hpp"

#include <utility>

namespace ov::platform {

UniqueSocket::UniqueSocket(UniqueSocket&& other) noexcept
    : m_socket(std::exchange(other.m_socket, -1)) {}

UniqueSocket& UniqueSocket::operator=(UniqueSocket&& other) noexcept {
    if (this != &other) {
        close();
        m_socket = std::exchange(other.m_socket, -1);
    }
    return *this;
}

}  // namespace ov::platform
