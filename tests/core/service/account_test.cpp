/*
 * Runs the account calls of the API client against a scripted fake HTTP service and checks how
 * replies are decoded, then checks the pure helpers that build request bodies. The fixture-based
 * tests script a route, make a call, and compare the result or the recorded request. A fixed clock
 * makes the offset taken from the Date header exact. The helper tests need no server and pin down
 * trimming, limits and duplicates.
 */
#include "core/service/client.h"
#include "core/service/records.h"
#include "core/service/send.h"

#include <gtest/gtest.h>

#include "core/service/profile.h"
#include "tests/support/fake_http_service.h"

namespace velto::core::service {
namespace {

using test::FakeHttpService;
using test::ScriptedResponse;

// The default date is 784111777 seconds after the Unix epoch, the instant that the fixture's clock
// and the consent test count from. A plain json reply carries no usable date, so tests that need
// one go through here.
ScriptedResponse dated(int status, std::string body, const char* date = "Sun, 06 Nov 1994 08:49:37 GMT") {
    ScriptedResponse r = ScriptedResponse::json(status, std::move(body));
    r.headers.push_back({"Date", date});
    return r;
}

class AccountTest : public ::testing::Test {
protected:
    // Declaration order matters: the client is built from the service's URL and keeps using the
    // clock by pointer, so both must be constructed before it and destroyed after it.
    FakeHttpService api;
    // Set 250 ms past the default Date, so a dated reply gives an offset of local minus server
    // time = 250.
    core::base::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::milliseconds(784111777000 + 250))};
    ApiClient client = ApiClient::make(api.base_url(), {.clock = &clock});
};

TEST_F(AccountTest, MeReadsTheRecordAndNotesTheClock) {
    api.on("GET", "/v1/me", dated(200, R"({"user":{"id":"u1","x":1},"workspace":{"id":"w1"},"organization":null,
        "organisations":[{"name":"Team"}],"capabilities":["a"],"extra":[{}]})"));
    auto me = client.with_workspace("w1").me("tok");
    ASSERT_TRUE(me) << me.error().display();
    EXPECT_EQ(me->user.id, "u1");
    EXPECT_EQ(me->workspace, (MeWorkspace{"w1", std::nullopt}));
    EXPECT_EQ(me->organization, std::nullopt);
    ASSERT_EQ(me->organisations.size(), 1u);
    EXPECT_EQ(me->organisations[0], (MeTeam{"Team", std::nullopt}));
    // The call went through the client returned by with_workspace, yet the offset shows up on the
    // original, so the two share it.
    EXPECT_EQ(client.clock_offset_ms(), 250);
    EXPECT_EQ(api.requests().at(0).header("x-mirt-workspace-id"), "w1");

    // Scripting a route again replaces its earlier answer. An empty object decodes to a default
    // record, whereas an explicit null user below is an error.
    api.on("GET", "/v1/me", ScriptedResponse::json(200, "{}"));
    me = client.me("tok");
    ASSERT_TRUE(me);
    EXPECT_EQ(*me, Me{});

    api.on("GET", "/v1/me", dated(200, R"({"user":null})"));
    me = client.me("tok");
    ASSERT_FALSE(me);
    // Column 12 is the last letter of null: the brace is column 1, the key with quotes 2 to 7, the
    // colon 8, the value 9 to 12.
    EXPECT_EQ(me.error(), ApiError::decode("Data error at line 1 column 12"));
}

TEST_F(AccountTest, ErrorRepliesStillNoteTheClock) {
    api.on("GET", "/v1/me/processing-consent", dated(401, "{}", "Sun, 06 Nov 1994 08:49:30 GMT"));
    auto r = client.processing_consent("tok");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ApiError::unauthorized());
    // The server's time is 7 s before the default date, so 7000 + 250 = 7250, noted even though
    // the call fails.
    EXPECT_EQ(client.clock_offset_ms(), 7250);
}

TEST_F(AccountTest, ProcessingConsent) {
    api.on("GET", "/v1/me/processing-consent", dated(200, R"({"state":"active","requiredScopes":["x"]})"));
    auto r = client.processing_consent("tok");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->first, 784111777000u);
    EXPECT_EQ(r->second.state, "active");

    api.on("GET", "/v1/me/processing-consent", ScriptedResponse::json(200, "{}"));
    r = client.processing_consent("tok");
    ASSERT_TRUE(r);
    // Without a Date header the time is empty, but the call still succeeds.
    EXPECT_EQ(r->first, std::nullopt);
    EXPECT_EQ(r->second, ConsentState{});

    api.on("GET", "/v1/me/processing-consent", dated(200, R"({"canWithdraw":null})", "yesterday"));
    r = client.processing_consent("tok");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ApiError::Kind::Decode);
    EXPECT_EQ(r.error().text.rfind("Data error", 0), 0u);
}

TEST_F(AccountTest, PreferencesAndLanguagesReadTheSameAnswer) {
    api.on("GET", "/v1/me/preferences",
           ScriptedResponse::json(200, R"({"appLanguage":"   ","timeZone":" Europe/Oslo ","weekStart":"Sun",
               "veltoAutoImport":false,"transcriptionLanguages":["en","EN","de"]})"));
    auto prefs = client.preferences("tok");
    ASSERT_TRUE(prefs) << prefs.error().display();
    // A blank language and the unaccepted "Sun" become empty instead of failing the call; the time
    // zone is trimmed, and an explicit false stays distinct from absent.
    EXPECT_EQ(*prefs, (AccountPreferences{std::nullopt, "Europe/Oslo", std::nullopt, false, std::nullopt}));
    auto langs = client.transcription_languages("tok");
    ASSERT_TRUE(langs);
    EXPECT_EQ(*langs, (std::vector<std::string>{"en", "EN", "de"}));

    api.on("GET", "/v1/me/preferences", ScriptedResponse::json(200, R"({"transcriptionLanguages":null})"));
    // A null list fails only the call that needs it; the preferences call tolerates the same body.
    EXPECT_FALSE(client.transcription_languages("tok"));
    EXPECT_TRUE(client.preferences("tok"));
}

TEST(ApiProfile, OnboardingAnswerBodies) {
    using V = std::vector<std::string>;
    auto body = [](std::string_view f, V v) {
        auto b = core::service::onboarding_answer_body(f, v);
        return b ? b->dump() : std::string("refused");
    };
    // The trailing bytes are a UTF-8 no-break space, so trimming covers more than ASCII blanks.
    EXPECT_EQ(body("role", {"  Engineer \xc2\xa0"}), R"({"role":"Engineer"})");
    EXPECT_EQ(body("Role", {"x"}), "refused");
    EXPECT_EQ(body("work_type", {"x"}), "refused");
    EXPECT_EQ(body("role", {}), "refused");
    EXPECT_EQ(body("role", {"a", "b"}), "refused");
    EXPECT_EQ(body("role", {std::string(80, 'x')}), R"({"role":")" + std::string(80, 'x') + "\"}");
    EXPECT_EQ(body("role", {std::string(81, 'x')}), "refused");
    std::string two_byte;
    for (int i = 0; i < 80; ++i) two_byte += "\xc3\xa9";
    // 80 two-byte characters make 160 bytes and still pass, so the limit does not count bytes.
    EXPECT_NE(body("industry", {two_byte}), "refused");
    // Entries are trimmed before duplicates are dropped, first occurrence kept, and case counts:
    // "A" survives beside "a". One blank entry refuses the whole answer.
    EXPECT_EQ(body("useCases", {"a", " b", "a", "A"}), R"({"useCases":["a","b","A"]})");
    EXPECT_EQ(body("useCases", {"a", "   "}), "refused");
}

TEST(ApiProfile, AccountLanguages) {
    using V = std::vector<std::string>;
    EXPECT_EQ(core::service::normalize_account_languages({" EN ", "de", "no", "nn", "fr", "it"}),
              (V{"en", "de", "nb", "fr"}));
    // Unacceptable codes are dropped silently, and a regional tag is not shortened to its base
    // language.
    EXPECT_EQ(core::service::normalize_account_languages({"en-US", "x", "", "e1", "eng", "\xc3\xa9"}), V{});
    EXPECT_EQ(core::service::transcription_languages_body({"en-us", "de"}).dump(),
              R"({"transcriptionLanguages":["de"]})");
}

TEST_F(AccountTest, ProfileRequests) {
    api.on("GET", "/v1/me/profile", ScriptedResponse::json(200, "{}"));
    auto p = core::service::get_profile(client, "tok");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->profile, OnboardingProfile{});
    api.on("GET", "/v1/me/profile", ScriptedResponse::json(200, R"({"profile":{"role":null,"useCases":["x"]}})"));
    p = core::service::get_profile(client, "tok");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->profile.useCases, std::vector<std::string>{"x"});

    api.on("PATCH", "/v1/me/profile", ScriptedResponse::json(200, "{}"));
    // Dereferencing the body is valid only because this answer is accepted; a refused one holds no
    // value.
    ASSERT_TRUE(core::service::patch_profile(client, "tok", *core::service::onboarding_answer_body("role", {"x"})));
    const auto sent = api.requests_to("PATCH", "/v1/me/profile").at(0);
    EXPECT_EQ(sent.body, R"({"role":"x"})");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    // A success status is not enough: the reply to a patch must also parse.
    api.on("PATCH", "/v1/me/preferences", ScriptedResponse::json(200, "not json"));
    auto r = core::service::patch_preferences(client, "tok", core::service::transcription_languages_body({}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ApiError::Kind::Decode);
}

}  // namespace
}  // namespace velto::core::service
