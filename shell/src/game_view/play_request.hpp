#pragma once

#include <filesystem>

#include "core/error.hpp"
#include "core/json_text.hpp"
#include "platform/window.hpp"

namespace ov {

// What a game view start receives.
struct PlayRequest {
    std::filesystem::path assets_dir;  // the asset cache folder
    Json ticket;                       // the site's ticket answer, or null
    Json opts;                         // the play options the page sent
};

// The game view as the state machine drives it: start, resize, paint, stop.
class GameViewApi {
public:
    virtual ~GameViewApi() = default;
    virtual Result<void> start(platform::Window& window, PlayRequest request) = 0;
    virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
    virtual void paint() = 0;
    virtual void stop() = 0;
};

}  // namespace ov
