// The record of the host's calls (lines of JSON, in order), the link's copy of it, and the
// failure a test asked for.
#pragma once

#include <winsock2.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace ov::webview2_standin {

void record(const nlohmann::json& line);
// The lines so far, each ending in "\n".
std::string recorded_text();
// Forgets the lines and the failure.
void reset_record();

// From now on every line also goes to `link`, the lines so far first; INVALID_SOCKET stops that.
// Returns false when the lines so far could not be sent.
bool copy_record_to(SOCKET link);

enum class FailingStep { EnvironmentReturns, EnvironmentCompletes, ControllerCompletes };

// "" clears; otherwise "<step>[:<HRESULT in hex>]". False when the text names no step.
bool set_failure(std::string_view failure);
// The error that `step` ends with, if a test asked for one.
std::optional<HRESULT> failure_at(FailingStep step);

}  // namespace ov::webview2_standin
