#include "main/state/shell_state.hpp"

#include <atomic>
#include <utility>

namespace ov {

DemoSettings demo_settings(const Config& config) {
    return {.demo = config.demo,
            .demo_login = config.demo_login,
            .demo_logout = config.demo_logout,
            .demo_play = config.demo_play,
            .demo_eval = config.demo_eval};
}

ShellState::ShellState(ShellSetup setup)
    : proxy(std::move(setup.proxy)),
      loop(setup.loop),
      window(setup.window),
      web_view(setup.web_view),
      game_view(setup.game_view),
      credentials(setup.credentials),
      session_ops(std::move(setup.session_ops)),
      site(std::move(setup.site)),
      log(std::move(setup.log)),
      data_dir(std::move(setup.data_dir)),
      assets_dir(std::move(setup.assets_dir)),
      token(std::move(setup.token)),
      login_state(std::move(setup.login_state)),
      login_cancel(std::make_shared<std::atomic<bool>>(false)),
      game_enabled(setup.game_enabled),
      demo(std::move(setup.demo)),
      demo_second(setup.demo_second) {}

}  // namespace ov
