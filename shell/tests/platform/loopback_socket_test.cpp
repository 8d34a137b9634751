#include "platform/loopback_socket.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace ov::platform {
namespace {

using namespace std::chrono_literals;

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

TcpConnection accept_one(TcpListener& listener) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto accepted = listener.accept();
        if (accepted && *accepted) return std::move(**accepted);
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no connection";
    return TcpConnection();
}

TEST(LoopbackSocket, NonBlockingListenerAcceptsWhatIsPending) {
    auto listener = TcpListener::bind_loopback();
    ASSERT_TRUE(listener);
    ASSERT_TRUE(listener->set_non_blocking());
    const auto port = listener->local_port();
    ASSERT_TRUE(port && *port != 0);
    const auto nothing = listener->accept();
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);

    const int client = connect_to(*port);
    ASSERT_EQ(::send(client, "ping", 4, 0), 4);
    TcpConnection connection = accept_one(*listener);
    ASSERT_TRUE(connection.set_blocking());
    ASSERT_TRUE(connection.set_receive_limit(200ms));
    EXPECT_EQ(connection.wait_readable(1s), true);
    char buffer[16];
    EXPECT_EQ(connection.receive(buffer), 4u);
    EXPECT_EQ(connection.wait_readable(50ms), false);
    const auto silent = connection.receive(buffer);  // the limit ends the wait with an error
    EXPECT_FALSE(silent);
    ::close(client);
    EXPECT_EQ(connection.wait_readable(1s), true);  // the peer's close is there to be read
    EXPECT_EQ(connection.receive(buffer), 0u);
}

TEST(LoopbackSocket, SendingToAPeerThatLeftIsAnErrorNotASignal) {
    auto listener = TcpListener::bind_loopback();
    ASSERT_TRUE(listener && listener->set_non_blocking());
    ::close(connect_to(*listener->local_port()));
    TcpConnection connection = accept_one(*listener);
    ASSERT_TRUE(connection.set_blocking());
    // The first bytes draw a reset from the closed peer; later ones hit the broken pipe.
    Result<void> sent;
    for (int attempt = 0; attempt < 50 && sent; ++attempt) {
        sent = connection.send_all("HTTP/1.1 404 Not Found\r\n\r\n");
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(sent);
}

}  // namespace
}  // namespace ov::platform
