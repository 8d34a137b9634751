/*
 * Builds the bridge script by writing the configuration, as JSON, into the embedded template. The
 * JSON is made once and the same text goes in at every placeholder.
 */
#include "main/page/bridge_script.hpp"

#include "core/json_text.hpp"
#include "main/page/embedded_files.hpp"

namespace ov {

namespace {

constexpr std::string_view PLACEHOLDER = "__OV_NATIVE_CFG__";

}  // namespace

std::string bridge_config_json(const BridgeConfig& config) {
    return compact_json(Json{{"game", config.game},
                             {"mustUpdate", config.must_update},
                             {"platform", config.platform},
                             {"site", config.site},
                             {"version", config.version}});
}

std::string substitute_bridge_config(std::string_view script_text, const BridgeConfig& config) {
    const std::string json = bridge_config_json(config);
    std::string script;
    // Each round copies the text before the placeholder, adds the JSON and cuts both off the
    // input. Only the remaining template is searched, so a configuration value that contains the
    // placeholder is not expanded again and the loop ends.
    for (auto at = script_text.find(PLACEHOLDER); at != std::string_view::npos;
         at = script_text.find(PLACEHOLDER)) {
        script += script_text.substr(0, at);
        script += json;
        script_text.remove_prefix(at + PLACEHOLDER.size());
    }
    script += script_text;
    return script;
}

std::string build_bridge_script(const BridgeConfig& config) {
    return substitute_bridge_config(bridge_script_template(), config);
}

}  // namespace ov
