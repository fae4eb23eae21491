#include "app/setup/setup_step.h"

#include <gtest/gtest.h>

#include "app/state/subsystems.h"
#include "app/ui/web_profile.h"
#include "tests/support/temp_dir.h"

namespace velto::app::setup {
namespace {

std::vector<std::string> with_program(std::vector<std::string> more) {
    more.insert(more.begin(), "velto.exe");
    return more;
}

TEST(StartLinks, OnlyTheFirstCallbackReachesTheSignInAndNotesOpenApart) {
    const auto n = state::subsystems_before_set_up();
    constexpr std::string_view callback = "com.velto.dictation://auth/callback?code=abc&state=1";
    struct Case {
        std::vector<std::string> args;
        StartLinks links;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"--background"}, {}},
        {{std::string(callback), "com.velto.dictation://auth/callback?code=second"}, {std::string(callback), {}}},
        {{"com.velto.dictation://open-note/n-42"}, {{}, "n-42"}},
        {{"com.velto.dictation://offer-meeting/ab12", "com.velto.dictation://still-recording/end/0a1b",
          "com.velto.dictation://open-in-account", std::string(callback)},
         {std::string(callback), {}}},
        // Another scheme, and the scheme's name as part of another one.
        {{"other://auth/callback?code=1", "xcom.velto.dictation://auth/callback"}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(links_among_start_arguments(with_program(c.args), n), c.links);
}

TEST(FirstWindow, TheDecisionTable) {
    const FirstWindowFacts signed_out{};
    EXPECT_EQ(decide_first_window(signed_out), FirstWindow::HomeAndSignIn);
    auto f = signed_out;
    f.background = true;
    EXPECT_EQ(decide_first_window(f), FirstWindow::None);
    f.signed_in = true;
    EXPECT_EQ(decide_first_window(f), FirstWindow::None);
    f.background = false;
    EXPECT_EQ(decide_first_window(f), FirstWindow::Screens);
    for (auto change : std::initializer_list<void (*)(FirstWindowFacts&)>{
             [](FirstWindowFacts& x) { x.arg_count = 2; }, [](FirstWindowFacts& x) { x.chosen_sign_out = true; },
             [](FirstWindowFacts& x) { x.held_sign_in = true; }, [](FirstWindowFacts& x) { x.attempt_waiting = true; },
             [](FirstWindowFacts& x) { x.offline = true; }}) {
        auto g = signed_out;
        change(g);
        EXPECT_EQ(decide_first_window(g), FirstWindow::Home);
    }
}

TEST(WebProfileAtStart, ClearedForAChangedOwnerOrAMarkerThatIsAPlainFile) {
    test::TempDir dir;
    const auto marker = dir.path() / "web-profile-clear.pending";
    EXPECT_FALSE(web_profile_clear_due(OwnerChanged::No, CutOffWiped::No, marker));
    EXPECT_TRUE(web_profile_clear_due(OwnerChanged::Yes, CutOffWiped::No, marker));
    EXPECT_TRUE(web_profile_clear_due(OwnerChanged::No, CutOffWiped::Yes, marker));
    std::filesystem::create_directory(marker);
    EXPECT_FALSE(web_profile_clear_due(OwnerChanged::No, CutOffWiped::No, marker));
    std::filesystem::remove(marker);
    std::filesystem::create_symlink(dir.path(), marker);
    EXPECT_FALSE(web_profile_clear_due(OwnerChanged::No, CutOffWiped::No, marker));
    std::filesystem::remove(marker);
    test::write_text(marker, "");
    EXPECT_TRUE(web_profile_clear_due(OwnerChanged::No, CutOffWiped::No, marker));
}

// A profile folder that cannot go: this run's windows may open, and the next start tries again.
TEST(WebProfileAtStart, AFailedClearLeavesTheMarkerAndOpensTheGate) {
    bool removes = false;
    const RemoveFolder removal = [&removes](const std::filesystem::path& folder) {
        return removes && ui::remove_web_profile(folder);
    };
    test::TempDir dir;
    auto state = state::make_app_state(core::service::Environment::Prod, dir.path());
    const auto marker = state->web_profile_gate->marker();
    test::write_text(marker, "");
    std::filesystem::create_directories(dir.path() / "EBWebView");

    clear_web_profile_at_start(*state, OwnerChanged::No, CutOffWiped::No, removal);
    EXPECT_TRUE(state->web_profile_gate->is_open());
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "EBWebView"));

    removes = true;
    clear_web_profile_at_start(*state, OwnerChanged::No, CutOffWiped::No, removal);
    EXPECT_TRUE(state->web_profile_gate->is_open());
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "EBWebView"));
}

}  // namespace
}  // namespace velto::app::setup
