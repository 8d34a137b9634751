#include "standin_link.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ov::wine {

StandInLink::StandInLink() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0, which lets the system pick a free one; getsockname below reads back which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(m_listener, 1) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1 for the stand-in web view");
    m_port = ntohs(address.sin_port);
    // Started last, since serve uses the listener at once.
    m_reader = std::thread([this] { serve(); });
}

StandInLink::~StandInLink() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    ::shutdown(m_listener, SHUT_RDWR);
    {
        std::lock_guard lock(m_mutex);
        // Shutting down ends a blocked recv but keeps the descriptor valid. Closing waits until
        // after the join, so the thread cannot use a number the system has given out again.
        if (m_peer >= 0) ::shutdown(m_peer, SHUT_RDWR);
    }
    m_reader.join();
    if (m_peer >= 0) ::close(m_peer);
    ::close(m_listener);
}

std::string StandInLink::address() const {
    return "127.0.0.1:" + std::to_string(m_port);
}

void StandInLink::serve() {
    // One stand-in at a time: each shell run connects anew, after the one before has gone.
    while (true) {
        pollfd waiting{m_listener, POLLIN, 0};
        // The limit of 200 ms makes the loop look at m_stopping regularly even when nobody
        // connects.
        if (::poll(&waiting, 1, 200) < 0) return;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return;
        }
        if ((waiting.revents & POLLIN) == 0) continue;
        const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        {
            std::lock_guard lock(m_mutex);
            if (m_peer >= 0) ::close(m_peer);
            m_peer = peer;
        }
        std::string pending;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::recv(peer, buffer, sizeof buffer, 0)) > 0) {
            pending.append(buffer, static_cast<std::size_t>(got));
            // A recv may bring several lines or part of one. After two whole lines and `{"ca`, two
            // calls are stored and the tail waits in `pending` for the rest.
            for (auto end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n')) {
                // The final false turns parse exceptions off, since one escaping this thread would
                // end the program. A malformed line is stored as a discarded value.
                auto call = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
                pending.erase(0, end + 1);
                std::lock_guard lock(m_mutex);
                m_calls.push_back(std::move(call));
                m_changed.notify_all();
            }
        }
    }
}

std::optional<nlohmann::json> StandInLink::wait_for(
    const std::function<bool(const nlohmann::json&)>& match, std::chrono::milliseconds limit,
    std::size_t from, std::size_t* at) {
    std::unique_lock lock(m_mutex);
    std::optional<nlohmann::json> found;
    // The predicate is tested before the first wait, so a call already recorded is found at once.
    // `match` runs with m_mutex held and must not call back into this object. On a timeout the
    // result is empty and *at is left as it was.
    m_changed.wait_for(lock, limit, [&] {
        for (std::size_t i = from; i < m_calls.size(); ++i)
            if (match(m_calls[i])) {
                found = m_calls[i];
                if (at != nullptr) *at = i;
                return true;
            }
        return false;
    });
    return found;
}

std::vector<nlohmann::json> StandInLink::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

bool StandInLink::raise(const nlohmann::json& event) {
    const std::string line = event.dump() + "\n";
    std::lock_guard lock(m_mutex);
    if (m_peer < 0) return false;
    // MSG_NOSIGNAL makes sending to a closed connection return an error instead of killing the
    // test with SIGPIPE. True means the line was handed to the socket, not that the event has been
    // raised.
    return ::send(m_peer, line.data(), line.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(line.size());
}

}  // namespace ov::wine
