/*
 * Exercises a sealed, file-backed list of tokens that still have to be signed out at the service,
 * first with times passed in by hand and then against a fake HTTP service. The fixture tests
 * change the list through remember, note_failure and forget and read the result back with load, so
 * each check sees what reached the disk. The later tests go through keep_now, revoke, retry_due
 * and hand_back_to, where a token is on the list before the service is asked, so a failed call
 * leaves a record to retry. A temporary folder per test keeps the lists apart.
 */
#include "app/session/pending_revoke.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/base/log.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::session {
namespace {

namespace fs = std::filesystem;
using test::ScriptedResponse;

// In milliseconds, as are a record's times, while revoke_backoff_s answers in seconds: a wait of
// 21'600 there is 21'600'000 here.
constexpr std::uint64_t kNow = 1'700'000'000'000;
constexpr const char* kOrigin = "https://api.velto.test";

// Stands in for the system's data protection: another user (or PC) cannot open the list.
ListSealing sealing(std::string user = "me") {
    // The seal is only a readable prefix, which lets a test write a file by hand: text for the
    // default user starts with "me:".
    return {[user](std::string_view plain) -> std::expected<std::string, std::string> {
                return user + ":" + std::string(plain);
            },
            [user](std::string_view sealed) -> std::expected<std::string, std::string> {
                // The colon is part of the comparison, so text sealed for "mel" does not open for
                // "me".
                if (!sealed.starts_with(user + ":")) return std::unexpected(std::string("another user"));
                return std::string(sealed.substr(user.size() + 1));
            }};
}

class RevokeListTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Declared after dir because its initializer reads dir.path().
    PendingRevocations list{dir.path(), sealing()};
};

TEST_F(RevokeListTest, BackOffAfterFailures) {
    ASSERT_TRUE(list.remember(kOrigin, "t1", kNow));
    EXPECT_EQ(list.take_due(kOrigin, kNow), std::vector<std::string>{"t1"});
    list.note_failure("t1", kNow);
    // The first failure sets tries to 1 and puts the next try 600 s after the time of the failure.
    EXPECT_EQ(list.load()->at(0), (Waiting{"t1", kNow, kOrigin, 1, kNow + 600'000}));
    // The due time itself counts as due: one millisecond earlier gives nothing, the exact value
    // gives the record.
    EXPECT_TRUE(list.take_due(kOrigin, kNow + 599'999).empty());
    EXPECT_EQ(list.take_due(kOrigin, kNow + 600'000).size(), 1u);
    // Seven failures with the one above. The wait is 600 s after one and 19'200 s after six, which
    // is five doublings; a further doubling would give 38'400 s, so the cap of 21'600 s applies.
    for (int i = 0; i < 6; ++i) list.note_failure("t1", kNow);
    EXPECT_EQ(list.load()->at(0).tries, 7u);
    EXPECT_EQ(list.load()->at(0).next_at, kNow + 21'600'000);
    EXPECT_EQ(revoke_backoff_s(6), 19'200u);
    // The largest 32-bit count must still give the cap, so the growth may not overflow or wrap to
    // a short wait.
    EXPECT_EQ(revoke_backoff_s(4'294'967'295u), 21'600u);

    // A clock set back a week: the record is due at once.
    EXPECT_EQ(list.take_due(kOrigin, kNow - 7 * 86'400'000ull).size(), 1u);
    // This is past the six-hour wait, so the back-off is not what holds the record back: a token
    // goes only to the origin it was kept for.
    EXPECT_TRUE(list.take_due("https://other.test", kNow + 86'400'000).empty());
}

TEST_F(RevokeListTest, LimitsAgeAndEmptyList) {
    // One more than the list holds. The oldest, t0, makes room, which leaves t1 to t8.
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(list.remember(kOrigin, "t" + std::to_string(i), kNow + i));
    const auto kept = *list.load();
    ASSERT_EQ(kept.size(), 8u);
    EXPECT_EQ(kept.front().token, "t1");

    // The youngest of the eight, t8, dates from kNow + 8, so at this time even it is one
    // millisecond over the age limit. Only the record added next, 10 ms old, is young enough to
    // stay.
    const std::uint64_t later = kNow + 8 + kRevokeAgeLimitMs + 1;
    ASSERT_TRUE(list.remember("https://other.test", "fresh", later - 10));
    EXPECT_TRUE(list.take_due(kOrigin, later).empty());
    EXPECT_EQ(list.load()->size(), 1u);
    list.forget("fresh");
    // Forgetting the last record removes the file instead of leaving an empty list behind.
    EXPECT_FALSE(fs::exists(list.file()));
}

TEST_F(RevokeListTest, FilesThatDoNotOpen) {
    // Same folder but another user's seal, so list finds a file that it can read but not open.
    ASSERT_TRUE(PendingRevocations(dir.path(), sealing("someone else")).remember(kOrigin, "t1", kNow));
    velto::test::LogCapture logs;
    EXPECT_TRUE(list.take_due(kOrigin, kNow).empty());
    EXPECT_TRUE(logs.contains("sign-out: the waiting tokens cannot be opened; the file is deleted"));
    EXPECT_FALSE(fs::exists(list.file()));

    // tries and next_at are absent and read as 0, and the unknown key "x" is ignored, so the
    // record still loads.
    test::write_text(list.file(), R"(me:[{"token":"t2","at":1,"origin":"https://api.velto.test","x":[]}])");
    EXPECT_EQ(list.load()->at(0), (Waiting{"t2", 1, kOrigin, 0, 0}));
    // A negative time makes the record unusable. It is left out, and the load as a whole still
    // succeeds.
    test::write_text(list.file(), R"(me:[{"token":"t2","at":-1,"origin":"https://api.velto.test"}])");
    EXPECT_TRUE(list.load()->empty());
}

TEST_F(RevokeListTest, AListThatCannotBeReadIsNeverWrittenOver) {
    // A directory in the file's place makes reading fail although something exists there, which
    // must not be mistaken for an empty list.
    fs::create_directories(list.file());
    EXPECT_FALSE(list.remember(kOrigin, "t1", kNow));
    list.forget("t1");
    list.note_failure("t1", kNow);
    EXPECT_TRUE(fs::is_directory(list.file()));
}

TEST_F(RevokeListTest, RevokeAndRetryAgainstTheService) {
    test::FakeHttpService service;
    const auto client = core::auth::AuthClient::make(service.base_url());
    const std::string path = "/v1/me/sessions/current/sign-out";
    service.on("POST", path, ScriptedResponse::json(500, "{}"));
    ASSERT_TRUE(keep_now(client, list, "t1"));
    EXPECT_EQ(revoke(client, "t1", &list), core::auth::RevokeOutcome::NotTold);
    EXPECT_EQ(list.load()->at(0).tries, 1u);

    // Not due yet: a pass sends nothing.
    retry_due(client, list);
    // The one request counted is the one revoke made.
    EXPECT_EQ(service.requests_to("POST", path).size(), 1u);

    ASSERT_TRUE(keep_now(client, list, "t2"));
    // A 401 settles the matter for t2 and takes it off the list, whereas the 500 left t1 waiting.
    // t1 is not sent in this pass because its back-off still runs.
    service.on("POST", path, ScriptedResponse::json(401, "{}"));
    retry_due(client, list);
    EXPECT_EQ(list.load()->size(), 1u);
    EXPECT_EQ(list.load()->at(0).token, "t1");
    EXPECT_EQ(service.requests_to("POST", path).back().header("authorization"), "Bearer t2");
}

}  // namespace
}  // namespace velto::app::session

namespace velto::app::session {
namespace {

TEST(HandBack, KeepsTheTokenAndRevokesItInTheBackground) {
    test::TempDir dir;
    test::FakeHttpService service;
    const std::string path = "/v1/me/sessions/current/sign-out";
    service.on("POST", path, ScriptedResponse::json(500, "{}"));
    auto list = std::make_shared<PendingRevocations>(dir.path(), sealing());
    const auto client = core::auth::AuthClient::make(service.base_url());
    core::base::Runtime runtime(1, 1);
    hand_back_to(client, list, &runtime)("held");
    EXPECT_EQ(list->load()->size(), 1u);  // kept before the call is made
    // The call runs on the runtime's thread, so this polls for up to 5 s (500 times 10 ms). It
    // waits for tries and not for the request, because the failure is noted only after the answer
    // has arrived.
    for (int i = 0; i < 500 && list->load()->at(0).tries == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(service.requests_to("POST", path).size(), 1u);
    EXPECT_EQ(list->load()->at(0).tries, 1u);

    velto::test::LogCapture logs;
    // Without a runtime nothing can be sent, but the token is still put on the list, next to
    // "held".
    hand_back_to(client, list, nullptr)("late");
    EXPECT_TRUE(logs.contains("sign-in: a held token was let go with no runtime to hand it back"));
    EXPECT_EQ(list->load()->size(), 2u);
}

}  // namespace
}  // namespace velto::app::session
