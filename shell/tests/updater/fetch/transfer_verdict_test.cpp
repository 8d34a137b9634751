// The one rule that turns what libcurl reports of a finished transfer into its verdict, for the
// HTTP agent and the transfer pool alike.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "updater/fetch/transfer_watch.hpp"

namespace ov {
namespace {

// Flattens a verdict into one string, so that a row can check the alternative and its flags in a
// single comparison.
std::string describe(const TransferVerdict& verdict) {
    if (std::holds_alternative<verdict::Body>(verdict)) return "body";
    if (const auto* error = std::get_if<verdict::ErrorStatus>(&verdict))
        return "status " + std::to_string(error->status);
    // With the other two alternatives ruled out above, this must be a Failure; std::get would
    // throw for anything else.
    const auto& failure = std::get<verdict::Failure>(verdict);
    // Both flags are spelled out only when set, so a flag set by mistake changes the string and
    // fails the row.
    return "failure: " + failure.text + (failure.in_body ? ", in the body" : "") +
           (failure.connection_lost ? ", connection lost" : "");
}

// The rows pin down which fact wins. CURLE_WRITE_ERROR with capped set is still a body, but
// without it a failure. A 404 outranks the write error that came from refusing its body, and a 410
// counts even though final_headers is false. A 302 does not: the failure that stopped the redirect
// is reported. A lost connection is marked as such until body_started is set: CURLE_RECV_ERROR
// after the headers has both flags, and once the body has begun only "in the body".
TEST(TransferVerdict, EachWayATransferEndsHasOneVerdict) {
    const struct {
        const char* name;
        // Designated initialisers name just the facts that matter to a row; the others keep their
        // defaults.
        TransferFacts facts;
        std::string verdict;
    } cases[] = {
        {"a whole body", {.code = CURLE_OK, .status = 200, .final_headers = true}, "body"},
        {"an empty body", {.code = CURLE_OK, .status = 204, .final_headers = true}, "body"},
        {"a body cut at the agent's limit",
         {.code = CURLE_WRITE_ERROR,
          .status = 200,
          .final_headers = true,
          .capped = true,
          .body_started = true},
         "body"},
        {"an error status whose body is refused",
         {.code = CURLE_WRITE_ERROR, .status = 404, .final_headers = true},
         "status 404"},
        {"an error status with no body",
         {.code = CURLE_OK, .status = 503, .final_headers = true},
         "status 503"},
        {"an error status whose headers never ended",
         {.code = CURLE_OK, .status = 410},
         "status 410"},
        {"a refused connection", {.code = CURLE_COULDNT_CONNECT}, "failure: text, connection lost"},
        {"a reset before the answer", {.code = CURLE_RECV_ERROR}, "failure: text, connection lost"},
        {"a reset while sending", {.code = CURLE_SEND_ERROR}, "failure: text, connection lost"},
        {"a connection closed unanswered",
         {.code = CURLE_GOT_NOTHING},
         "failure: text, connection lost"},
        {"a reset in the TLS handshake",
         {.code = CURLE_SSL_CONNECT_ERROR},
         "failure: text, connection lost"},
        {"a reset after the headers, before the body",
         {.code = CURLE_RECV_ERROR, .status = 200, .final_headers = true},
         "failure: text, in the body, connection lost"},
        {"a reset once the body has begun",
         {.code = CURLE_RECV_ERROR, .status = 200, .final_headers = true, .body_started = true},
         "failure: text, in the body"},
        {"a body refused by its sink",
         {.code = CURLE_WRITE_ERROR, .status = 200, .final_headers = true, .body_started = true},
         "failure: text, in the body"},
        {"a body cut short",
         {.code = CURLE_PARTIAL_FILE, .status = 200, .final_headers = true, .body_started = true},
         "failure: text, in the body"},
        {"silence or a trickle", {.code = CURLE_ABORTED_BY_CALLBACK}, "failure: text"},
        {"the connection limit", {.code = CURLE_OPERATION_TIMEDOUT}, "failure: text"},
        {"an untrusted certificate", {.code = CURLE_PEER_FAILED_VERIFICATION}, "failure: text"},
        {"a refused redirect", {.code = CURLE_ABORTED_BY_CALLBACK, .status = 302}, "failure: text"},
        {"too many redirects", {.code = CURLE_TOO_MANY_REDIRECTS, .status = 302}, "failure: text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixed "text" stands in for the error message and must come back unchanged in each
        // failure.
        EXPECT_EQ(describe(transfer_verdict(c.facts, "text")), c.verdict);
    }
}

}  // namespace
}  // namespace ov
