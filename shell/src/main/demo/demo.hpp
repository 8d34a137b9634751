#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

// Page messages the demo driver injects as if a page had posted them: a press of the log-in
// button, and a play test as F9 sends it. Compact, members in this order.
inline constexpr std::string_view DEMO_LOGIN_MESSAGE = R"({"t":"login","join":false})";
inline constexpr std::string_view DEMO_PLAY_MESSAGE = R"({"t":"play","opts":{"test":true}})";
static_assert(DEMO_LOGIN_MESSAGE.size() == 26 && DEMO_PLAY_MESSAGE.size() == 33);

// The demo jobs' fixed waits, in demo seconds.
inline constexpr std::uint64_t DEMO_LOGIN_SECONDS = 3;
inline constexpr std::uint64_t DEMO_EVAL_SECONDS = 6;
inline constexpr std::uint64_t DEMO_PLAY_SECONDS = 4;
inline constexpr std::uint64_t DEMO_END_SECONDS = 4;

// The demo report: a JSON array of the lines, "[" first, each string on a line of its own
// indented by two spaces, "]" last with no line break after it.
std::string demo_report_text(const std::vector<std::string>& lines);

// Writes the report as `file`, replacing an earlier one; every error is ignored.
void write_demo_report(const std::filesystem::path& file, const std::vector<std::string>& lines);

}  // namespace ov
