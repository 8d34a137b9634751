#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ov::wine {

// The test's end of the stand-in web view's link: a listener on 127.0.0.1 that the stand-in
// loader (named by OV_WEBVIEW2_STANDIN) connects to. It reads the calls the shell made on the
// web view, one JSON object per line, and sends the events the stand-in is to raise.
class StandInLink {
public:
    StandInLink();
    ~StandInLink();
    StandInLink(const StandInLink&) = delete;
    StandInLink& operator=(const StandInLink&) = delete;

    // The value of OV_WEBVIEW2_STANDIN for the shell's run.
    std::string address() const;

    // The first call from index `from` on that matches, waiting up to the limit for it; its
    // index is stored in `at` when given.
    std::optional<nlohmann::json> wait_for(const std::function<bool(const nlohmann::json&)>& match,
                                           std::chrono::milliseconds limit, std::size_t from = 0,
                                           std::size_t* at = nullptr);
    std::vector<nlohmann::json> calls() const;

    // Sends one event (an object with "raise") for the stand-in to raise; false when no
    // stand-in is connected.
    bool raise(const nlohmann::json& event);

private:
    void serve();

    int m_listener = -1;
    int m_port = 0;
    int m_peer = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<nlohmann::json> m_calls;
    bool m_stopping = false;
    std::thread m_reader;
};

}  // namespace ov::wine
