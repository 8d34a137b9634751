#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "test_support.hpp"

namespace ov::test {

// Sends one request, closes the sending side and returns the whole answer.
inline std::string round_trip(std::uint16_t port, std::string_view request) {
    LoopbackClient client(port);
    if (!client.connected()) throw std::runtime_error("connect");
    if (!client.send(request)) throw std::runtime_error("send");
    client.finish_sending();
    return client.receive_all();
}

inline std::string get_request(std::string_view target) {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

}  // namespace ov::test
