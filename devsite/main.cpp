// ov-devsite: a stand-in for the game's web site and assets server on 127.0.0.1, speaking what
// the shell expects of the site. Everything is kept in memory.
#include <fmt/format.h>
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devsite_options.hpp"
#include "site_routes.hpp"
#include "site_state.hpp"

int main(int argc, char** argv) {
    using namespace ov::devsite;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        fmt::print("{}", USAGE);
        return 0;
    }
    const auto options = parse_options(args);
    if (!options) {
        fmt::print(stderr, "ov-devsite: {}\n{}", options.error(), USAGE);
        return 2;
    }
    SiteState state;
    httplib::Server server;
    install_routes(server, state, *options);
    // Headers and body leave at once: no wait for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    if (options->latency.count() > 0) {
        // Every request waits in its own worker, so that waits overlap as they would over a
        // distant network: enough workers for many connections at once.
        server.new_task_queue = [] { return new httplib::ThreadPool(64); };
        server.set_pre_routing_handler(
            [latency = options->latency](const httplib::Request&, httplib::Response&) {
                std::this_thread::sleep_for(latency);
                return httplib::Server::HandlerResponse::Unhandled;
            });
    }
    // Paths only: queries may carry login codes.
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        fmt::print("{} {} {}\n", req.method, req.path, res.status);
        std::fflush(stdout);
    });
    const int port = options->port == 0
                         ? server.bind_to_any_port("127.0.0.1")
                         : (server.bind_to_port("127.0.0.1", options->port) ? options->port : -1);
    if (port < 0) {
        fmt::print(stderr, "ov-devsite: cannot listen on 127.0.0.1:{}\n", options->port);
        return 1;
    }
    if (options->port_file) std::ofstream(*options->port_file) << port << '\n';
    fmt::print("ov-devsite: http://127.0.0.1:{}\n", port);
    if (options->channel) fmt::print("ov-devsite: channel http://127.0.0.1:{}/channel/\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
