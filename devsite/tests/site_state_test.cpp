/*
 * Checks a login's life in SiteState from code to token to session, each test on its own fresh
 * state. A code is issued against a challenge and redeemed with the verifier behind it; the token
 * that comes back can then be renewed or open a session. Most checks look at what must stop
 * working after each step.
 */
#include "site_state.hpp"

#include <gtest/gtest.h>

namespace ov::devsite {
namespace {

TEST(SiteState, ChallengeIsTheS256FormOfTheVerifier) {
    // The pair of RFC 7636, appendix B.
    EXPECT_EQ(SiteState::challenge_of("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(SiteState, ACodeCountsOnceAndOnlyWithTheRightVerifier) {
    SiteState state;
    const std::string verifier(43, 'v');
    // The state gets only the challenge here; the verifier first appears at the trade.
    const auto code = state.issue_code("ana", SiteState::challenge_of(verifier));
    EXPECT_FALSE(state.redeem_code(code, std::string(43, 'w')));
    EXPECT_FALSE(state.redeem_code(code, verifier)) << "a failed trade spends the code";

    const auto second = state.issue_code("ana", SiteState::challenge_of(verifier));
    const auto token = state.redeem_code(second, verifier);
    ASSERT_TRUE(token);
    EXPECT_EQ(state.player_of_token(*token), "ana");
    EXPECT_FALSE(state.redeem_code(second, verifier));
}

TEST(SiteState, RenewalRotatesTheToken) {
    SiteState state;
    // A one-character verifier is enough here, since the trade only has to match the challenge.
    const auto token = state.redeem_code(state.issue_code("bo", SiteState::challenge_of("x")), "x");
    ASSERT_TRUE(token);
    const auto renewed = state.renew_token(*token);
    ASSERT_TRUE(renewed);
    EXPECT_NE(*renewed, *token);
    EXPECT_FALSE(state.player_of_token(*token));
    EXPECT_EQ(state.player_of_token(*renewed), "bo");
    EXPECT_FALSE(state.renew_token(*token));
}

TEST(SiteState, LogoutEndsTheSessionAndItsTokenAndDeleteEndsEverySessionOfThePlayer) {
    SiteState state;
    const auto token =
        *state.redeem_code(state.issue_code("cy", SiteState::challenge_of("x")), "x");
    // A second login of the same player, to show that closing one session leaves the other login's
    // token valid.
    const auto other =
        *state.redeem_code(state.issue_code("cy", SiteState::challenge_of("y")), "y");
    const auto session = *state.open_session(token);
    EXPECT_EQ(state.player_of_session(session), "cy");
    state.close_session(session);
    EXPECT_FALSE(state.player_of_session(session));
    EXPECT_FALSE(state.player_of_token(token));
    EXPECT_EQ(state.player_of_token(other), "cy");

    const auto again = *state.open_session(other);
    state.delete_player("cy");
    EXPECT_FALSE(state.player_of_session(again));
    EXPECT_FALSE(state.player_of_token(other));
    // Deletion must also keep a surviving token from opening a new session.
    EXPECT_FALSE(state.open_session(other));
}

}  // namespace
}  // namespace ov::devsite
