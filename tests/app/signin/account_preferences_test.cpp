/*
 * Checks how often the account's preferences are fetched and what a new language changes on this
 * PC. The first tests cover the timing on a manual clock and the rule for keeping a language. The
 * fixture's tests then run whole requests against a scripted service: apply_account_preferences
 * asks it, keeps the language in the settings record and tells the interface, whose calls
 * RecordingUi lists.
 */
#include "app/signin/account_preferences.h"

#include <gtest/gtest.h>

#include "app/calendar/time_prefs.h"
#include "app/ui/ui_language.h"
#include "core/base/atomic_file.h"
#include "core/base/stop.h"
#include "tests/app/signin/signin_fixture.h"
#include "tests/support/fake_app.h"

namespace velto::app::signin {
namespace {

using namespace test_support;

TEST(AccountPreferencesTest, AFocusRefreshStartsAtMostOnceEveryTenSeconds) {
    test::FakeApp app;
    core::base::ManualClock clock;
    // Starting two hours on keeps the first call clear of any earlier start the ten-second limit
    // may remember.
    clock.advance(std::chrono::hours(2));
    EXPECT_TRUE(refresh_account_preferences(app, clock));  // at 0 s
    clock.advance(std::chrono::seconds(3));
    EXPECT_FALSE(refresh_account_preferences(app, clock));  // at 3 s
    clock.advance(std::chrono::seconds(8));
    // The limit counts from the last refresh that started, at 0 s. If the refused call at 3 s
    // counted, only 8 s would have passed and this one would be refused too.
    EXPECT_TRUE(refresh_account_preferences(app, clock));  // at 11 s
}

TEST(AccountPreferencesTest, TheLoopRunsEveryTwoMinutesAndSkipsTicksMissedDuringARefresh) {
    core::base::ManualClock clock;
    core::base::StopSource stop;
    std::vector<std::chrono::seconds> runs;
    const auto start = clock.steady_now();
    preferences_refresh_loop(clock, stop.get_token(), [&] {
        runs.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.steady_now() - start));
        // The second run starts at 120 s and ends at 370 s, past the ticks at 240 s and 360 s.
        // Those are not made up for, and the next run comes at 480 s on the old two-minute grid,
        // not at 370 + 120 = 490 s.
        if (runs.size() == 2) clock.advance(std::chrono::seconds(250));  // a slow refresh
        // The loop runs on the test's own thread, so the stop has to be asked for from inside a
        // refresh; no fifth run follows.
        if (runs.size() == 4) stop.request_stop();
    });
    using std::chrono::seconds;
    EXPECT_EQ(runs, (std::vector<seconds>{seconds(0), seconds(120), seconds(480), seconds(600)}));
}

TEST(RememberAccountLanguage, KeepsOnlyTheSignedInPersonsChangedLanguage) {
    core::settings::Settings s;
    const std::optional<std::string> ann = "ann";
    // The second argument is who is signed in now, the third whose language it is; unless they
    // match, the record stays as it is. The result tells whether the record changed, so the same
    // language again gives false.
    EXPECT_TRUE(ui::remember_account_language(s, ann, "ann", "de"));
    EXPECT_FALSE(ui::remember_account_language(s, ann, "ann", "de"));
    EXPECT_EQ(s.accountLanguage, "de");
    EXPECT_EQ(s.accountLanguageFor, "ann");
    EXPECT_FALSE(ui::remember_account_language(s, std::string("bo"), "ann", "fr"));  // another person now
    EXPECT_FALSE(ui::remember_account_language(s, std::nullopt, "ann", "fr"));
    EXPECT_EQ(s.accountLanguage, "de");
    // An account without a language clears the kept one, which counts as a change.
    EXPECT_TRUE(ui::remember_account_language(s, ann, "ann", std::nullopt));
    EXPECT_EQ(s.accountLanguage, std::nullopt);
}

class PreferencesRefreshTest : public SignInFlowTest {
protected:
    // A later call replaces the earlier answer, so a test can change the account's language
    // between two requests.
    void answer_language(std::string_view language) {
        service.on("GET", "/v1/me/preferences",
                   ScriptedResponse::json(200, fmt::format(R"({{"appLanguage":"{}","timeZone":"Europe/Berlin",)"
                                                           R"("weekStart":"mon"}})",
                                                           language)));
    }
    std::optional<std::string> kept_language() {
        std::lock_guard lk(state->settings->lock);
        return state->settings->record.accountLanguage;
    }
    RecordingUi ui;
};

TEST_F(PreferencesRefreshTest, AChangedAccountLanguageIsKeptSavedAndTold) {
    apply_account_preferences(*state, ui);  // nobody signed in: no request
    EXPECT_TRUE(service.requests_to("GET", "/v1/me/preferences").empty());
    sign_in_directly();
    answer_language("de");
    apply_account_preferences(*state, ui);
    EXPECT_EQ(kept_language(), "de");
    // Drops what the first language told, so the list below holds only the step from "de" to "fr".
    ui.seen.clear();
    answer_language("fr");
    apply_account_preferences(*state, ui);
    EXPECT_EQ(kept_language(), "fr");
    EXPECT_EQ(ui.seen, (std::vector<std::string>{"tray menu", "event language-changed"}));
    // The record in memory could be right without being saved, so the file is read as well.
    EXPECT_NE(core::base::read_file(state->settings_path).value_or("").find("\"fr\""), std::string::npos);
    // The same preferences again: nothing.
    ui.seen.clear();
    apply_account_preferences(*state, ui);
    EXPECT_TRUE(ui.seen.empty());
}

TEST_F(PreferencesRefreshTest, BetweenRightToLeftLanguagesOnlyTheTrayChanges) {
    sign_in_directly();
    answer_language("ar");
    apply_account_preferences(*state, ui);
    ui.seen.clear();
    answer_language("he");
    apply_account_preferences(*state, ui);
    EXPECT_EQ(kept_language(), "he");
    // Both languages run from right to left and both leave the texts in English, so the pages have
    // nothing to change and get no event, unlike from "de" to "fr".
    EXPECT_EQ(ui.seen, (std::vector<std::string>{"tray menu"}));  // the text language stays "en"
}

TEST_F(PreferencesRefreshTest, ASignOutDuringTheRequestChangesNothing) {
    sign_in_directly();
    // The session ends while the service is answering, after the request was sent. Who is signed
    // in has to be checked again once the answer is there, or "fr" would be kept for a person who
    // has left.
    service.on("GET", "/v1/me/preferences", [this](const test::RecordedRequest&) {
        (void)state->session->end_locally();
        return ScriptedResponse::json(200, R"({"appLanguage":"fr","timeZone":"Asia/Tokyo","weekStart":"sun"})");
    });
    apply_account_preferences(*state, ui);
    EXPECT_EQ(kept_language(), std::nullopt);
    // The time zone is kept by user id outside the settings record, so it needs its own check. An
    // earlier test may have left Europe/Berlin for the same id, so only the new zone is ruled out.
    EXPECT_NE(calendar::account_time_zone(std::string(kUserId)), "Asia/Tokyo");
    EXPECT_TRUE(ui.seen.empty());
}

TEST_F(PreferencesRefreshTest, AServiceFailureChangesNothing) {
    sign_in_directly();
    service.on("GET", "/v1/me/preferences", ScriptedResponse::json(503, "{}"));
    apply_account_preferences(*state, ui);
    EXPECT_EQ(kept_language(), std::nullopt);
    EXPECT_TRUE(ui.seen.empty());
}

}  // namespace
}  // namespace velto::app::signin
