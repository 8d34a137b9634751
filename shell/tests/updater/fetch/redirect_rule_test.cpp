/*
 * Checks redirect_refusal over a table of hops: it gives no value when a redirect may be followed
 * and the exact refusal text when it may not. Going from https to http is refused under both
 * rules, while same_origin also refuses a change of host or port.
 */
#include "updater/fetch/redirect_rule.hpp"

#include <gtest/gtest.h>

namespace ov {
namespace {

TEST(RedirectRule, NeverLeavesHttpsAndKeepsTheOriginWhenAsked) {
    const std::string first = "https://Site.example/api/auth/app/";
    // Origins compare after normalising: "Site.example" equals "SITE.EXAMPLE", and a missing https
    // port equals 443, so ":443" is followed but ":8443" is not. A host that merely starts with
    // the first one is another origin. A downgrade is reported as such even under same_origin.
    const struct {
        std::string from, to;
        Redirects rule;
        std::string refusal;  // empty: followed
    } cases[] = {
        {first, "https://cdn.example/x", Redirects::any_but_downgrade, ""},
        {first, "http://site.example/x", Redirects::any_but_downgrade,
         "redirect from https to http refused (http://site.example:80)"},
        {"https://cdn.example/x", "http://cdn.example/y", Redirects::any_but_downgrade,
         "redirect from https to http refused (http://cdn.example:80)"},
        {"http://a.example/", "https://b.example/", Redirects::any_but_downgrade, ""},
        {"http://a.example/", "http://b.example/", Redirects::any_but_downgrade, ""},
        {first, "https://site.example:443/other", Redirects::same_origin, ""},
        {first, "HTTPS://SITE.EXAMPLE/other?x=1", Redirects::same_origin, ""},
        {first, "https://site.example:8443/x", Redirects::same_origin,
         "redirect to another origin refused (https://site.example:8443)"},
        {first, "https://site.example.evil.example/x", Redirects::same_origin,
         "redirect to another origin refused (https://site.example.evil.example:443)"},
        {first, "http://site.example/x", Redirects::same_origin,
         "redirect from https to http refused (http://site.example:80)"},
        {first, "not an address", Redirects::any_but_downgrade,
         "redirect to an address that does not parse refused"},
    };
    for (const auto& c : cases) {
        const auto refusal = redirect_refusal(first, c.from, c.to, c.rule);
        // An absent refusal becomes "", matching the rows that expect the redirect to be followed.
        EXPECT_EQ(refusal.value_or(""), c.refusal) << c.from << " -> " << c.to;
    }
}

}  // namespace
}  // namespace ov
