/*
 * Connects the process to a test elsewhere over TCP. follow_environment_settings sends the record
 * so far through the new socket, then starts a detached thread that raises the lines it receives;
 * later records go out from the threads that make them. When the link ends, the reader thread
 * closes the socket and allows a new link.
 */
#include "link.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <string>
#include <thread>

#include "events.hpp"
#include "record.hpp"
#include "text.hpp"

namespace ov::webview2_standin {
namespace {

std::atomic<bool> link_up{false};

std::string environment_variable(const wchar_t* name) {
    wchar_t value[512];
    // A value that does not fit makes the call return the size it needs, which is over 512, and
    // counts as unset; 511 characters is the longest taken.
    const DWORD length = ::GetEnvironmentVariableW(name, value, 512);
    return length > 0 && length < 512 ? utf8(value) : std::string();
}

void complain(const std::string& text) {
    std::fprintf(stderr, "WebView2 stand-in: %s\n", text.c_str());
    std::fflush(stderr);
}

// Raises each line that comes, until the other side ends the link.
void read_events(SOCKET link) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const int received = ::recv(link, buffer, sizeof buffer, 0);
        if (received <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(received));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            // What follows the last newline stays in `pending` until the rest arrives.
            pending.erase(0, end + 1);
            if (line.ends_with('\r')) line.pop_back();
            if (!line.empty()) raise_line(line);
        }
    }
    // The record lets go of the socket first, so that no other thread sends on a handle already
    // closed or reused.
    copy_record_to(INVALID_SOCKET);
    ::closesocket(link);
    link_up = false;
}

SOCKET connect_to(const std::string& address) {
    const std::size_t colon = address.rfind(':');
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    unsigned short port = 0;
    // Without a colon npos + 1 wraps to 0, so the pointer stays valid until the test below rejects
    // the address.
    const char* digits = address.data() + colon + 1;
    const char* end = address.data() + address.size();
    if (colon == std::string::npos ||
        ::inet_pton(AF_INET, address.substr(0, colon).c_str(), &peer.sin_addr) != 1 ||
        std::from_chars(digits, end, port).ptr != end || port == 0) {
        complain("OV_WEBVIEW2_STANDIN is not 127.0.0.1:<port>: " + address);
        return INVALID_SOCKET;
    }
    peer.sin_port = ::htons(port);
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return INVALID_SOCKET;
    const SOCKET link =
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (link == INVALID_SOCKET) return link;
    if (::connect(link, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        complain("cannot connect to " + address + ": error " + std::to_string(::WSAGetLastError()));
        ::closesocket(link);
        return INVALID_SOCKET;
    }
    return link;
}

}  // namespace

void follow_environment_settings() {
    const std::string failure = environment_variable(L"OV_WEBVIEW2_STANDIN_FAIL");
    if (!failure.empty() && !set_failure(failure))
        complain("OV_WEBVIEW2_STANDIN_FAIL names no failure: " + failure);

    const std::string address = environment_variable(L"OV_WEBVIEW2_STANDIN");
    if (address.empty() || link_up) return;
    const SOCKET link = connect_to(address);
    if (link == INVALID_SOCKET) return;
    if (!copy_record_to(link)) {
        ::closesocket(link);
        return;
    }
    // Set before the thread starts, since the thread clears it on ending; the other way round, a
    // short link could leave it true.
    link_up = true;
    std::thread(read_events, link).detach();
}

}  // namespace ov::webview2_standin
