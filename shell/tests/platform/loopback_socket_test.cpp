#include "platform/loopback_socket.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace ov::platform {
namespace {

using namespace std::chrono_literals;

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

    test::LoopbackClient client(*port);
    ASSERT_TRUE(client.send("ping"));
    TcpConnection connection = accept_one(*listener);
    ASSERT_TRUE(connection.set_blocking());
    ASSERT_TRUE(connection.set_receive_limit(200ms));
    EXPECT_EQ(connection.wait_readable(1s), true);
    char buffer[16];
    EXPECT_EQ(connection.receive(buffer), 4u);
    EXPECT_EQ(connection.wait_readable(50ms), false);
    const auto silent = connection.receive(buffer);  // the limit ends the wait with an error
    EXPECT_FALSE(silent);
    client.close();
    EXPECT_EQ(connection.wait_readable(1s), true);  // the peer's close is there to be read
    EXPECT_EQ(connection.receive(buffer), 0u);
}

// The pending connections are accepted one by one, each with its own peer's bytes; then none is
// pending again.
TEST(LoopbackSocket, EachAcceptedConnectionIsItsOwnPeers) {
    auto listener = TcpListener::bind_loopback();
    ASSERT_TRUE(listener && listener->set_non_blocking());
    const auto port = listener->local_port();
    ASSERT_TRUE(port);
    test::LoopbackClient first(*port);
    test::LoopbackClient second(*port);
    ASSERT_TRUE(first.send("first peer"));
    ASSERT_TRUE(second.send("the second"));

    std::vector<std::string> received;
    for (int i = 0; i < 2; ++i) {
        TcpConnection connection = accept_one(*listener);
        ASSERT_TRUE(connection.set_blocking());
        ASSERT_TRUE(connection.set_receive_limit(10s));
        // Both peers send 10 bytes, which may come in more than one piece.
        std::string bytes;
        char buffer[16];
        while (bytes.size() < 10) {
            const auto got = connection.receive(buffer);
            ASSERT_TRUE(got && *got > 0);
            bytes.append(buffer, *got);
        }
        received.push_back(bytes);
    }
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, (std::vector<std::string>{"first peer", "the second"}));
    const auto nothing = listener->accept();
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
}

TEST(LoopbackSocket, SendingToAPeerThatLeftIsAnErrorNotASignal) {
    auto listener = TcpListener::bind_loopback();
    ASSERT_TRUE(listener && listener->set_non_blocking());
    test::LoopbackClient(*listener->local_port()).close();
    TcpConnection connection = accept_one(*listener);
    ASSERT_TRUE(connection.set_blocking());
    // The first bytes draw a reset from the closed peer; later ones fail (a broken pipe on Linux,
    // where the process would get SIGPIPE for it, a reset connection on Windows).
    Result<void> sent;
    for (int attempt = 0; attempt < 50 && sent; ++attempt) {
        sent = connection.send_all("HTTP/1.1 404 Not Found\r\n\r\n");
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(sent);
}

}  // namespace
}  // namespace ov::platform
