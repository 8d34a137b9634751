/*
 * Keeps one process-wide list of JSON lines, mirrors it to a socket and stores the failure asked
 * for. record appends and sends under one mutex, so list and link have the same order whichever
 * thread calls. copy_record_to sends the earlier lines under the same lock, so no line falls
 * between the two.
 */
#include "record.hpp"

#include <charconv>
#include <mutex>
#include <vector>

namespace ov::webview2_standin {
namespace {

struct Failure {
    FailingStep step;
    HRESULT result;
};

struct Record {
    std::mutex mutex;
    std::vector<std::string> lines;
    SOCKET link = INVALID_SOCKET;
    std::optional<Failure> failure;
};

Record& the_record() {
    static Record record;
    return record;
}

bool send_all(SOCKET link, std::string_view bytes) {
    // send may take only part of the bytes, so the rest is offered again until none is left.
    while (!bytes.empty()) {
        const int sent = ::send(link, bytes.data(), static_cast<int>(bytes.size()), 0);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace

void record(const nlohmann::json& line) {
    // Bytes that are not UTF-8 become U+FFFD instead of an exception. dump escapes newlines inside
    // strings, so one call makes one line.
    std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    Record& r = the_record();
    const std::lock_guard lock(r.mutex);
    // A link that broke is dropped; the reader thread closes its socket.
    if (r.link != INVALID_SOCKET && !send_all(r.link, text)) r.link = INVALID_SOCKET;
    r.lines.push_back(std::move(text));
}

std::string recorded_text() {
    Record& r = the_record();
    const std::lock_guard lock(r.mutex);
    std::string text;
    for (const std::string& line : r.lines)
        text += line;
    return text;
}

// The link stays, so lines recorded after a reset still go to it.
void reset_record() {
    Record& r = the_record();
    const std::lock_guard lock(r.mutex);
    r.lines.clear();
    r.failure.reset();
}

bool copy_record_to(SOCKET link) {
    Record& r = the_record();
    const std::lock_guard lock(r.mutex);
    r.link = INVALID_SOCKET;
    if (link == INVALID_SOCKET) return true;
    for (const std::string& line : r.lines)
        if (!send_all(link, line)) return false;
    // Reached only when the earlier lines are through; after a failed send no link is kept.
    r.link = link;
    return true;
}

bool set_failure(std::string_view failure) {
    static constexpr std::pair<std::string_view, Failure> steps[] = {
        {"environment-returns",
         {FailingStep::EnvironmentReturns, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}},
        {"environment-completes", {FailingStep::EnvironmentCompletes, E_FAIL}},
        {"controller-completes", {FailingStep::ControllerCompletes, E_FAIL}},
    };
    // Stored only at the end, so a text that is refused leaves the earlier failure in force.
    // "environment-completes:0x80004004" splits at the colon, and E_ABORT replaces the E_FAIL of
    // the table.
    std::optional<Failure> chosen;
    if (!failure.empty()) {
        const std::size_t colon = failure.find(':');
        const std::string_view name = failure.substr(0, colon);
        for (const auto& [step_name, step] : steps)
            if (step_name == name) chosen = step;
        if (!chosen) return false;
        if (colon != std::string_view::npos) {
            std::string_view hex = failure.substr(colon + 1);
            if (hex.starts_with("0x")) hex.remove_prefix(2);
            unsigned long value = 0;
            const auto [end, error] =
                std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
            if (error != std::errc() || end != hex.data() + hex.size() || hex.empty()) return false;
            chosen->result = static_cast<HRESULT>(value);
        }
    }
    Record& r = the_record();
    const std::lock_guard lock(r.mutex);
    r.failure = chosen;
    return true;
}

std::optional<HRESULT> failure_at(FailingStep step) {
    Record& r = the_record();
    const std::lock_guard lock(r.mutex);
    // Asking does not use the failure up; it holds until it is cleared or replaced.
    if (r.failure && r.failure->step == step) return r.failure->result;
    return std::nullopt;
}

}  // namespace ov::webview2_standin
