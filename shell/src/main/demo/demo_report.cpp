#include <fstream>
#include <system_error>

#include "core/json_text.hpp"
#include "main/demo/demo.hpp"

namespace ov {

std::string demo_report_text(const std::vector<std::string>& lines) {
    return Json(lines).dump(2, ' ', false, Json::error_handler_t::replace);
}

void write_demo_report(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    // Written whole under a temporary name, then moved over the report: a reader never sees
    // half a report.
    auto part = file;
    part += ".part";
    const std::string text = demo_report_text(lines);
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(part, ignored);
            return;
        }
    }
    std::error_code ec;
    std::filesystem::rename(part, file, ec);
    if (ec) std::filesystem::remove(part, ec);
}

}  // namespace ov
