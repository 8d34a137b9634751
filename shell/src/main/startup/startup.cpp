#include "main/startup/startup.hpp"

#include <fmt/format.h>

#include <system_error>

#include "core/build_info.hpp"
#include "core/utf8_path.hpp"
#include "main/log/console_output.hpp"
#include "main/log/log.hpp"
#include "main/startup/config.hpp"
#include "main/startup/ui_phase.hpp"
#include "main/startup/update_phase.hpp"
#include "platform/environment.hpp"
#include "updater/self_update/app_update.hpp"

namespace ov {

int run_shell(std::span<const std::string> args) {
    if (has_flag(args, "--version")) {
        print_out(fmt::format("{} {}\n", VERSION, PLATFORM));
        return 0;
    }
    const Config config = parse_config(args, default_data_dir(platform::local_app_data_dir()));

    std::error_code ec;
    std::filesystem::create_directories(config.data_dir, ec);
    if (ec)
        return start_failed(
            fmt::format("create the data folder {}: {}", utf8_of(config.data_dir), ec.message()));

    const Log log(config.data_dir / "shell.log");
    // Also resolves the executable's path, once and before any update can move the file.
    clean_old_build();
    log(fmt::format("ov-shell {} {} data {}", VERSION, PLATFORM, utf8_of(config.data_dir)));

    UpdatePhaseOutcome update;
    if (config.update) {
        update = run_update_phase(config, args, log);
        if (update.exit_status) return *update.exit_status;
    }
    if (config.update_only) return 0;

    return run_ui_phase(config, log, update.must_update);
}

}  // namespace ov
