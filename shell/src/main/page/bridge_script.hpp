#pragma once

#include <string>
#include <string_view>

namespace ov {

// What the bridge script tells the site's pages; fixed for the life of the process.
struct BridgeConfig {
    bool game = false;         // the native game view is on
    bool must_update = false;  // the page is to offer only an update
    std::string platform;      // PLATFORM
    std::string site;          // the site origin, as location.origin writes it
    std::string version;       // VERSION
};

// The configuration as a compact JSON object with sorted members (game, mustUpdate, platform,
// site, version) and the standard escapes, so that it reads as a JavaScript object literal.
std::string bridge_config_json(const BridgeConfig& config);

// The bridge script: the embedded constant text with every configuration placeholder replaced.
std::string build_bridge_script(const BridgeConfig& config);

// The same, over a given script text (the embedded one in build_bridge_script).
std::string substitute_bridge_config(std::string_view script_text, const BridgeConfig& config);

}  // namespace ov
