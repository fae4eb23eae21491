#include "app/signin/account_preferences.h"

#include <gtest/gtest.h>

#include "tests/app/signin/signin_fixture.h"
#include "tests/support/fake_app.h"

namespace velto::app::signin {
namespace {

using namespace test_support;
using Prefs = core::service::AccountPreferences;

TEST(AccountPreferencesTest, OnlyAChangeSinceTheLastAnswerForThePersonCounts) {
    const Prefs de{"de", "Europe/Berlin", "mon", std::nullopt, std::nullopt};
    Prefs de_sunday = de;
    de_sunday.weekStart = "sun";
    Prefs fr_sunday = de_sunday;
    fr_sunday.appLanguage = "fr";
    Prefs other_flags = fr_sunday;
    other_flags.veltoAutoImport = true;
    struct Case {
        std::string person;
        Prefs prefs;
        PreferenceChanges want;
    };
    const Case cases[] = {
        {"ann", de, {true, true}},        {"ann", de, {false, false}},          {"ann", de_sunday, {false, true}},
        {"ann", fr_sunday, {true, true}}, {"ann", other_flags, {false, false}}, {"bo", other_flags, {true, true}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(note_preferences(cases[i].person, cases[i].prefs), cases[i].want) << i;
}

TEST(AccountPreferencesTest, AFocusRefreshStartsAtMostOnceEveryTenSeconds) {
    test::FakeApp app;
    core::base::ManualClock clock;
    clock.advance(std::chrono::hours(1));
    EXPECT_TRUE(refresh_account_preferences(app, clock));
    clock.advance(std::chrono::seconds(9));
    EXPECT_FALSE(refresh_account_preferences(app, clock));
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(refresh_account_preferences(app, clock));
}

TEST_F(SignInFlowTest, ARefreshTellsEveryWindowWhatChanged) {
    test::FakeApp app;
    app.create_window({"home", "velto://localhost/", "velto", true});
    account_preferences_refresh(app, *state);  // nobody signed in: no request
    EXPECT_TRUE(service.requests_to("GET", "/v1/me/preferences").empty());

    service.on("GET", "/v1/me/preferences",
               ScriptedResponse::json(200, R"({"appLanguage":"pt","timeZone":"UTC","weekStart":"sun"})"));
    sign_in_directly();
    account_preferences_refresh(app, *state);
    account_preferences_refresh(app, *state);
    EXPECT_EQ(app.emitted, (std::vector<std::string>{"home:language-changed", "home:account-preferences-changed"}));
}

}  // namespace
}  // namespace velto::app::signin
