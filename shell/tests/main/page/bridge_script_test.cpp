/*
 * Checks the configuration that is written into the bridge script, first as JSON text and then as
 * JavaScript. evaluate runs a script in JavaScriptCore and returns JSON text, so the tests can
 * read back what an engine makes of the substituted object. The full bridge script is only
 * compiled.
 */
#include "main/page/bridge_script.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "core/json_text.hpp"

namespace ov {
namespace {

// Evaluates a script in a fresh JavaScript context: its value as JSON text, or the exception.
std::string evaluate(const std::string& script) {
    JSCContext* context = jsc_context_new();
    // The length -1 means that the script ends at its first NUL byte.
    JSCValue* value = jsc_context_evaluate(context, script.c_str(), -1);
    std::string result;
    // The exception belongs to the context, so its message is copied before the context is
    // released and it is not unreferenced here.
    if (JSCException* exception = jsc_context_get_exception(context)) {
        result = std::string("exception: ") + jsc_exception_get_message(exception);
    } else {
        // The text is newly allocated and has to be freed here. It is null for a value without a
        // JSON form, and g_free does nothing on null.
        char* json = jsc_value_to_json(value, 0);
        result = json != nullptr ? json : "undefined";
        g_free(json);
    }
    g_object_unref(value);
    g_object_unref(context);
    return result;
}

BridgeConfig config_with_site(std::string site) {
    return {.game = true,
            .must_update = false,
            .platform = "linux-x86_64",
            .site = std::move(site),
            .version = "0.33.47"};
}

TEST(BridgeConfig, IsCompactWithSortedMembers) {
    EXPECT_EQ(bridge_config_json(config_with_site("oakvale.example:8443")),
              R"({"game":true,"mustUpdate":false,"platform":"linux-x86_64",)"
              R"("site":"oakvale.example:8443","version":"0.33.47"})");
    BridgeConfig off = config_with_site("");
    off.game = false;
    off.must_update = true;
    EXPECT_EQ(bridge_config_json(off),
              R"({"game":false,"mustUpdate":true,"platform":"linux-x86_64","site":"",)"
              R"("version":"0.33.47"})");
}

TEST(BridgeConfig, AnAwkwardSiteHostStaysOneValidObjectLiteral) {
    // Quotes, backslashes and line breaks would end or break the string literal if they were not
    // escaped; the fourth host would even close the object and add a call of its own.
    for (const std::string site : {"a\"b", "a\\b", "a\\\"b", "x\"});alert(1);({\"", "a\nb",
                                   "</script>", "a'b", "h\xC3\xA9te:1", "\xE2\x80\xA8"}) {
        SCOPED_TRACE(site);
        const std::string script = substitute_bridge_config(
            "(function () { var cfg = __OV_NATIVE_CFG__; return cfg; })()", config_with_site(site));
        // The "exception: " text from evaluate is not JSON, so a script that failed gives a
        // discarded value here instead of throwing.
        const Json value = Json::parse(evaluate(script), nullptr, /*allow_exceptions=*/false);
        ASSERT_FALSE(value.is_discarded()) << evaluate(script);
        EXPECT_EQ(value["site"], site);
        // Five members, as in the configuration: the host has neither added nor removed one.
        EXPECT_EQ(value.size(), 5u);
    }
}

TEST(BridgeScript, ReplacesEveryPlaceholderAndParsesAsScript) {
    EXPECT_EQ(
        substitute_bridge_config("a__OV_NATIVE_CFG__b__OV_NATIVE_CFG__", config_with_site("s")),
        "a" + bridge_config_json(config_with_site("s")) + "b" +
            bridge_config_json(config_with_site("s")));

    const std::string script = build_bridge_script(config_with_site("a\"\\b"));
    EXPECT_TRUE(script.starts_with("/*"));
    EXPECT_EQ(script.find("__OV_NATIVE_CFG__"), std::string::npos);
    EXPECT_NE(script.find(bridge_config_json(config_with_site("a\"\\b"))), std::string::npos);
    // Parsed, not run: the script needs a page.
    const std::string quoted = compact_json(Json(script));
    // The JSON form of the script serves as a JavaScript string literal, so the whole script is
    // passed as one argument. new Function compiles it without calling it, and a syntax error
    // would come back as an exception text in place of "parsed".
    EXPECT_EQ(evaluate("new Function(" + quoted + "); 'parsed'"), "\"parsed\"");
}

}  // namespace
}  // namespace ov
