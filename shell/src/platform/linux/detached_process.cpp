#include <glib.h>

#include <vector>

#include "platform/detached_process.hpp"

namespace ov::platform {

// GLib's spawn without G_SPAWN_DO_NOT_REAP_CHILD forks an intermediate child that starts the
// program and exits at once; GLib reaps that child before returning, so the program itself is
// adopted by init (or the session's subreaper) and never becomes our zombie. GLib also reports a
// failed exec back to us, closes every descriptor above standard error in the child and gives it
// /dev/null as standard input.
Result<void> start_detached(const std::string& program, std::span<const std::string> args) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<gchar*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    GError* error = nullptr;
    if (g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                      &error))
        return {};
    Error cause(error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    return fail(cause.with_context("start " + program));
}

}  // namespace ov::platform
