/*
 * Checks how replies and transport failures become an ApiError and how that error reads and
 * answers questions about itself. Service replies go through error_from_response, which weighs
 * status, retry time and JSON body, and also updates the shared network block state and may call
 * the second factor hook. Storage has its own mapping functions, and its transport failures leave
 * that state alone. Since the state and the hook outlive a single test, the tests set them before
 * use and put them back where a leftover would matter.
 */
#include "core/service/error.h"

#include <gtest/gtest.h>

#include <vector>

namespace velto::core::service {
namespace {

using K = ApiError::Kind;

struct ReplyCase {
    std::uint16_t status;
    std::optional<std::uint64_t> retry_after;
    std::string body;
    ApiError expected;
    // The block state expected after the call: 0 for none, 1 for a certificate, 2 for proxy
    // sign-in and 3 for a refusal.
    std::uint8_t state;
};

// A 401, 403 or 451 whose body is not JSON is taken as the work of something in between, such as a
// filter page, and not of the service. Any JSON value is enough to count as the service's answer,
// even the bare string in the third case. 407 and 511 come from the network by definition and are
// blocks even with a JSON body.
TEST(ApiErrors, RepliesAreClassified) {
    // For 402 the code or the period picks the quota, and Monthly is the fallback. A 429 is a
    // quota only under usage_quota_exceeded, where a reason wins over the period: reason "x" gives
    // Usage although the period says once. The retry time comes from the header first, so 12 beats
    // 99 in the body; a body number is rounded up, 2.1 to 3, a negative one becomes 0 and a string
    // is ignored. A 503 counts as rate limiting only for certain codes.
    const std::vector<ReplyCase> cases = {
        {401, {}, "", ApiError::blocked_by(NetworkBlock::Refused), 3},
        {401, {}, "{}", ApiError::unauthorized(), 0},
        {401, {}, R"("word")", ApiError::unauthorized(), 0},
        {403, {}, "<html>proxy</html>", ApiError::blocked_by(NetworkBlock::Refused), 3},
        {451, {}, "nope", ApiError::blocked_by(NetworkBlock::Refused), 3},
        {407, {}, "{}", ApiError::blocked_by(NetworkBlock::ProxyAuth), 2},
        {511, {}, "{}", ApiError::blocked_by(NetworkBlock::Refused), 3},
        {403, {}, R"({"error":"account_homed_elsewhere"})", ApiError::http_status(403, "account_homed_elsewhere"), 0},
        {402, {}, R"({"error":"plan_daily_minutes_exceeded"})", ApiError::quota_exceeded(QuotaLimit::Daily), 0},
        {402, {}, R"({"error":"deferred_quota","period":"once"})", ApiError::quota_exceeded(QuotaLimit::Once), 0},
        {402, {}, "{}", ApiError::quota_exceeded(QuotaLimit::Monthly), 0},
        {429, {}, R"({"error":"plan_daily_minutes_exceeded"})", ApiError::rate_limited(std::nullopt), 0},
        {429, {}, R"({"error":"usage_quota_exceeded","period":"once"})", ApiError::quota_exceeded(QuotaLimit::Once), 0},
        {429,
         {},
         R"({"error":"usage_quota_exceeded","period":"once","reason":"x"})",
         ApiError::quota_exceeded(QuotaLimit::Usage),
         0},
        {429,
         {},
         R"({"error":"usage_quota_exceeded","reason":"plan_daily_minutes_exceeded"})",
         ApiError::quota_exceeded(QuotaLimit::Daily),
         0},
        {429, 12, R"({"retryAfterSeconds":99})", ApiError::rate_limited(12), 0},
        {429, {}, R"({"retryAfterSeconds":2.1})", ApiError::rate_limited(3), 0},
        {429, {}, R"({"retryAfterSeconds":"30"})", ApiError::rate_limited(std::nullopt), 0},
        {429, {}, R"({"retryAfterSeconds":-4})", ApiError::rate_limited(0), 0},
        {503, 8, R"({"error":"server_busy"})", ApiError::rate_limited(8), 0},
        {503, {}, R"({"error":"openai_service_rate_limited"})", ApiError::rate_limited(std::nullopt), 0},
        {503, {}, R"({"error":"other"})", ApiError::http_status(503, "other"), 0},
        {503, {}, "", ApiError::http_status(503), 0},
        {409, {}, R"({"error":"recording_consent_withdrawn"})", ApiError::consent_required(), 0},
        {409, {}, R"({"error":"processing_consent_reconfirmation_required"})", ApiError::consent_required(), 0},
        {409,
         {},
         R"({"error":"recording_audio_already_uploaded","status":"processing"})",
         ApiError::already_uploaded("processing"),
         0},
        {409,
         {},
         R"({"error":"recording_audio_already_uploaded","status":3})",
         ApiError::already_uploaded(std::nullopt),
         0},
        {409, {}, R"({"error":"conflict"})", ApiError::http_status(409, "conflict"), 0},
        {404, {}, R"({"error":"not_found"})", ApiError::http_status(404, "not_found"), 0},
        {500, {}, "oops", ApiError::http_status(500), 0},
        {302, {}, "", ApiError::http_status(302), 0},
        {400,
         {},
         R"({"error":"two_factor_required","enrolled":false})",
         ApiError::http_status(400, "two_factor_setup_required"),
         0},
    };
    for (const auto& c : cases) {
        // Starting from 1, a value that no case expects, shows that each reply really writes the
        // state, including the replies that must clear it to 0.
        set_network_block_state(1);
        const auto e = error_from_response(c.status, c.retry_after, c.body);
        EXPECT_EQ(e, c.expected) << c.status << " " << c.body << " gave " << e.display();
        EXPECT_EQ(network_block_state(), c.state) << c.status << " " << c.body;
    }
}

TEST(ApiErrors, SecondFactorHookIsCalledOnce403) {
    // The hook is shared by the whole process and can be set only once, so an earlier one has to
    // be cleared for the first set to succeed.
    core::service::detail::reset_second_factor_hook();
    std::vector<bool> calls;
    ASSERT_TRUE(set_second_factor_hook([&](bool setup) { calls.push_back(setup); }));
    // A second hook is refused and the first stays in place, as the calls recorded below show.
    EXPECT_FALSE(set_second_factor_hook([](bool) {}));

    auto e = error_from_response(403, {}, R"({"error":"two_factor_required","enrolled":false})");
    // The code is rewritten when the reply says the user is not enrolled, so later checks can tell
    // setting up a second factor from entering one.
    EXPECT_EQ(e, ApiError::http_status(403, "two_factor_setup_required"));
    EXPECT_TRUE(e.is_second_factor());
    error_from_response(403, {}, R"({"error":"two_factor_required","enrolled":true})");
    // Without the enrolled field the user is taken to be enrolled. Only an explicit false asks for
    // setup, so the hook gets false here.
    error_from_response(403, {}, R"({"error":"two_factor_required"})");
    error_from_response(403, {}, R"({"error":"totp_challenge_required"})");
    error_from_response(400, {}, R"({"error":"totp_challenge_required"})");  // not a 403: no call
    EXPECT_EQ(calls, (std::vector<bool>{true, false, false, false}));
    // The hook holds a reference to the local vector calls. It must be gone before this function
    // returns, or a later 403 would write to a dead object.
    core::service::detail::reset_second_factor_hook();
}

TEST(ApiErrors, DisplayTexts) {
    EXPECT_EQ(ApiError::http_status(404, "not_found").display(), "HTTP 404 (not_found)");
    EXPECT_EQ(ApiError::http_status(500).display(), "HTTP 500");
    EXPECT_EQ(ApiError::quota_exceeded(QuotaLimit::Daily).display(), "usage quota exceeded (Daily)");
    EXPECT_EQ(ApiError::blocked_by(NetworkBlock::ProxyAuth).display(), "blocked by the network: ProxyAuth");
    // A storage block names the host, because the service itself may be reachable while only the
    // storage server is not.
    EXPECT_EQ(ApiError::storage_blocked(NetworkBlock::Refused, "s3.example").display(),
              "the network blocks the storage server s3.example: Refused");
    EXPECT_EQ(ApiError::payload_too_large(600, 500).display(), "recording is too large (600 bytes, limit 500)");
    EXPECT_EQ(ApiError::upload("x").display(), "upload failed: x");
    EXPECT_EQ(ApiError::decode("Eof error at line 1 column 0").display(),
              "unexpected response: Eof error at line 1 column 0");
    // Only the category and position are taken over. The detail "x" is left out, so text from the
    // reply does not get into the error.
    EXPECT_EQ(decode_error(core::base::JsonError{core::base::JsonErrorCategory::Syntax, 1, 7, "x"}).text,
              "Syntax error at line 1 column 7");
}

TEST(ApiErrors, CodesThatReadAsCodesAreShownOthersByTheirLength) {
    EXPECT_EQ(ApiError::http_status(403, "account_homed_elsewhere").display(), "HTTP 403 (account_homed_elsewhere)");
    EXPECT_EQ(ApiError::http_status(400, "recording_trashed").display(), "HTTP 400 (recording_trashed)");
    // Lower case words joined by single underscores or dots are shown, with digits allowed inside
    // them, up to 64 characters.
    const std::pair<std::string, std::string> shown[] = {
        {"other", "HTTP 503 (other)"},
        {"conflict", "HTTP 503 (conflict)"},
        {"legal", "HTTP 503 (legal)"},
        {"http2_stream_reset", "HTTP 503 (http2_stream_reset)"},
        {"v1.upstream_timeout", "HTTP 503 (v1.upstream_timeout)"},
        {"rate.limit_2024", "HTTP 503 (rate.limit_2024)"},
        {std::string(64, 'a'), "HTTP 503 (" + std::string(64, 'a') + ")"},
    };
    for (const auto& [code, text] : shown) EXPECT_EQ(ApiError::http_status(503, code).display(), text) << code;
    EXPECT_EQ(ApiError::http_status(409, "conflict").display(), "HTTP 409 (conflict)");
    EXPECT_EQ(ApiError::http_status(451, "legal").display(), "HTTP 451 (legal)");
    // Anything else may be an echo of what was sent (a token in the code field): only its length.
    const std::pair<std::string, std::string> hidden[] = {
        {"sekrit0123", "HTTP 400 (an unknown code of 10 bytes)"},
        {"tok_a1b2c3d4e5", "HTTP 400 (an unknown code of 14 bytes)"},
        {"sekrit token", "HTTP 400 (an unknown code of 12 bytes)"},
        {"Conflict", "HTTP 400 (an unknown code of 8 bytes)"},
        {"9lives", "HTTP 400 (an unknown code of 6 bytes)"},
        {"_x", "HTTP 400 (an unknown code of 2 bytes)"},
        {"eyJhbGciOi.J9", "HTTP 400 (an unknown code of 13 bytes)"},
        {"bearer:abc", "HTTP 400 (an unknown code of 10 bytes)"},
        {std::string(65, 'a'), "HTTP 400 (an unknown code of 65 bytes)"},
        // Dashes, doubled or dangling joints and long digit runs are not how the service writes codes.
        {"sk-proj-abcdefgh-ijklmnop", "HTTP 400 (an unknown code of 25 bytes)"},
        {"abcdefgh-ijklmnop-qrstuvw", "HTTP 400 (an unknown code of 25 bytes)"},
        {"bad.request-2_x", "HTTP 400 (an unknown code of 15 bytes)"},
        {"a__b", "HTTP 400 (an unknown code of 4 bytes)"},
        {"a..b", "HTTP 400 (an unknown code of 4 bytes)"},
        {"ends_", "HTTP 400 (an unknown code of 5 bytes)"},
        {"pin_123456", "HTTP 400 (an unknown code of 10 bytes)"},
        {"", "HTTP 400 (an unknown code of 0 bytes)"},
    };
    for (const auto& [code, text] : hidden) EXPECT_EQ(ApiError::http_status(400, code).display(), text) << code;
}

TEST(ApiErrors, Predicates) {
    // Permanent means that sending the same thing again cannot help, as with a recording that is
    // too large or already in the trash. A network failure may pass, so it is not permanent.
    EXPECT_TRUE(ApiError::payload_too_large(1, 0).is_permanent());
    EXPECT_TRUE(ApiError::http_status(400, "recording_trashed").is_permanent());
    EXPECT_FALSE(ApiError::http_status(400, "other").is_permanent());
    EXPECT_FALSE(ApiError::network("x").is_permanent());
    EXPECT_TRUE(ApiError::unauthorized().is_session_refused());
    EXPECT_TRUE(ApiError::http_status(403, "account_homed_elsewhere").is_session_refused());
    // The code alone does not decide; it has to come with a 403. The same holds for the second
    // factor code under a 401 below.
    EXPECT_FALSE(ApiError::http_status(404, "account_homed_elsewhere").is_session_refused());
    EXPECT_FALSE(ApiError::http_status(401, "two_factor_required").is_second_factor());
}

TEST(ApiErrors, TwoFactorSetupRequired) {
    // The kind, the status and the exact code must all match. The cases below change one of them
    // at a time, ending with a network error whose text merely equals the code.
    EXPECT_TRUE(ApiError::http_status(403, "two_factor_setup_required").is_two_factor_setup_required());
    EXPECT_FALSE(ApiError::http_status(403, "two_factor_required").is_two_factor_setup_required());
    EXPECT_FALSE(ApiError::http_status(401, "two_factor_setup_required").is_two_factor_setup_required());
    EXPECT_FALSE(ApiError::http_status(403).is_two_factor_setup_required());
    EXPECT_FALSE(ApiError::http_status(403, "Two_factor_setup_required").is_two_factor_setup_required());
    EXPECT_FALSE(ApiError::network("two_factor_setup_required").is_two_factor_setup_required());
}

TEST(ApiErrors, TransportFailuresSetOrClearTheBlockState) {
    set_network_block_state(1);
    // An ordinary connection failure is no sign of a block, so it clears the 1 set above. The
    // message is the first text of the error chain.
    auto plain = transport_error(core::net::Error{core::net::Stage::Connect, {"Couldn't connect to server"}, 7});
    EXPECT_EQ(plain, ApiError::network("Couldn't connect to server"));
    EXPECT_EQ(network_block_state(), 0);
    // A time limit that ran out stays told apart from a failure of the transport.
    core::net::Error late{core::net::Stage::Send, {"operation timed out"}, 28};
    // Both mappings, for the service and for storage, have to carry this flag over to the
    // ApiError; the plain failure above must not have it.
    late.timed_out = true;
    EXPECT_TRUE(transport_error(late).timed_out);
    EXPECT_TRUE(storage_transport_error(late, "bucket.example").timed_out);
    EXPECT_FALSE(plain.timed_out);
    auto cert =
        transport_error(core::net::Error{core::net::Stage::Connect, {"SSL peer certificate was not OK", "x"}, 60});
    // The certificate failure is recognized and replaces the texts of the chain, "x" included,
    // with a block that has a fixed meaning.
    EXPECT_EQ(cert, ApiError::blocked_by(NetworkBlock::Certificate));
    EXPECT_EQ(network_block_state(), 1);
    // Storage failures never touch the state.
    auto storage = storage_transport_error(
        core::net::Error{core::net::Stage::Connect, {"proxy authentication required"}, 0}, "bucket.example");
    EXPECT_EQ(storage, ApiError::storage_blocked(NetworkBlock::ProxyAuth, "bucket.example"));
    // The storage failure was a proxy block, which would be 2 for the service. The state is still
    // the 1 left by the certificate failure.
    EXPECT_EQ(network_block_state(), 1);
    // Back to 0, so that the leftover does not reach tests that run later in the same process.
    set_network_block_state(0);
}

TEST(ApiErrors, StorageReplies) {
    const std::optional<std::string> none;
    // A byte order mark and white space before the XML are skipped. The body is then recognized as
    // the storage server's own answer, so this is a plain 403 and not a block. The code
    // AccessDenied is not carried over.
    EXPECT_EQ(storage_error_from_response(403, "h", none, "\xEF\xBB\xBF  \n<Error><Code>AccessDenied</Code></Error>"),
              ApiError::http_status(403));
    EXPECT_EQ(storage_error_from_response(403, "h", std::string("text/html"), "<html></html>"),
              ApiError::storage_blocked(NetworkBlock::Refused, "h"));
    // An empty body without a content type proves nothing, so the status is kept as it is. The
    // next case has the same empty body, but its HTML type is enough to call it a block.
    EXPECT_EQ(storage_error_from_response(403, "h", none, ""), ApiError::http_status(403));
    EXPECT_EQ(storage_error_from_response(403, "h", std::string("text/html"), ""),
              ApiError::storage_blocked(NetworkBlock::Refused, "h"));
    // An XML content type marks the reply as coming from storage whatever the body holds, and its
    // case does not matter.
    EXPECT_EQ(storage_error_from_response(451, "h", std::string("Application/XML"), "x"), ApiError::http_status(451));
    EXPECT_EQ(storage_error_from_response(407, "h", none, ""), ApiError::storage_blocked(NetworkBlock::ProxyAuth, "h"));
    EXPECT_EQ(storage_error_from_response(511, "h", none, ""), ApiError::storage_blocked(NetworkBlock::Refused, "h"));
    // A JSON error code is read only from the service's replies. From storage just the status
    // remains.
    EXPECT_EQ(storage_error_from_response(500, "h", none, R"({"error":"x"})"), ApiError::http_status(500));
}

TEST(ApiErrors, ReplyClassifiers) {
    EXPECT_EQ(error_code(R"({"error":"x"})"), "x");
    // A code counts only if it is a string inside an object; a number or an array gives no code
    // and no failure.
    EXPECT_EQ(error_code(R"({"error":1})"), std::nullopt);
    EXPECT_EQ(error_code("[]"), std::nullopt);
    EXPECT_TRUE(is_account_gone_reply(401, R"({"error":"account_deleted"})"));
    EXPECT_TRUE(is_account_gone_reply(404, R"({"error":"user_not_found"})"));
    // Status and code are checked as a pair. account_deleted belongs to 401 and user_not_found to
    // 404, so this mix is not taken as a deleted account.
    EXPECT_FALSE(is_account_gone_reply(404, R"({"error":"account_deleted"})"));
    EXPECT_FALSE(is_account_gone_reply(404, ""));
    EXPECT_TRUE(account_deletion_completed(R"({"deletionState":{"targetType":"user","status":"completed"}})"));
    // The deletion must be finished and must concern the user. A completed deletion of a workspace
    // says nothing about the account.
    EXPECT_FALSE(account_deletion_completed(R"({"deletionState":{"targetType":"workspace","status":"completed"}})"));
}

TEST(ApiErrors, PlanRefusal) {
    using PK = PlanRefusal::Kind;
    EXPECT_EQ(plan_refusal(std::nullopt), std::nullopt);
    // An answer that allows the capability is no refusal, even if it still carries a reason.
    EXPECT_EQ(plan_refusal(CapabilityAnswer{true, "not_in_plan", {}}), std::nullopt);
    // Reason and plan are trimmed before use, and the case of the reason is ignored.
    EXPECT_EQ(plan_refusal(CapabilityAnswer{false, " NOT_IN_PLAN ", "  Business "}),
              (PlanRefusal{PK::NeedsPlan, "Business"}));
    EXPECT_EQ(plan_refusal(CapabilityAnswer{false, "workspace_off", {}}), (PlanRefusal{PK::WorkspaceOff, {}}));
    // A named plan outweighs the reason workspace_off, and a known plan is returned in its display
    // form, pro as Pro.
    EXPECT_EQ(plan_refusal(CapabilityAnswer{false, "workspace_off", "pro"}), (PlanRefusal{PK::NeedsPlan, "Pro"}));
    // An unknown plan still means that a plan is needed, but its name is not passed on for
    // display.
    EXPECT_EQ(plan_refusal(CapabilityAnswer{false, "other", "gold"}), (PlanRefusal{PK::NeedsPlan, std::nullopt}));
    // A denial with neither reason nor plan gives nothing to explain, so it yields no refusal,
    // just like a missing answer.
    EXPECT_EQ(plan_refusal(CapabilityAnswer{false, {}, {}}), std::nullopt);
}

}  // namespace
}  // namespace velto::core::service
