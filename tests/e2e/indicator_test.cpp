// The indicator pill in the real velto: its floating window is there from the start, hidden, at the
// bottom centre and letting the mouse through; a dictation shows it, its page hears listening and
// then done, and it hides again 0.9 s after the text was pasted. The dev shell's screens: a monitor
// of another scale, the cursor, and the page's events to the program.
#include <gtest/gtest.h>

#include "tests/support/signed_in_run.h"

namespace velto::test::indicator_test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
constexpr std::uint16_t kLeftCtrl = 162, kLeftWin = 91;

class IndicatorTest : public SignedInRun {
protected:
    IndicatorTest() : SignedInRun("see you at noon") {}

    json pill(DevShellClient& shell) {
        for (const auto& w : shell.windows())
            if (w["label"] == "indicator") return w;
        return nullptr;
    }
    // The phases the pill's page was sent, in order.
    std::vector<std::string> phases(DevShellClient& shell) {
        std::vector<std::string> out;
        for (const auto& payload : shell.event_payloads("indicator", "phase"))
            out.push_back(payload.value("phase", ""));
        return out;
    }
};

TEST_F(IndicatorTest, ADictationShowsThePillAndItHidesSoonAfterThePaste) {
    settings(json{{"speechMode", "server"}, {"shortcut", "Ctrl+Win"}, {"language", "en"}});
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return !pill(shell).is_null(); })) << shell.windows().dump();
    const json at_start = pill(shell);
    EXPECT_FALSE(at_start["visible"].get<bool>());
    EXPECT_FALSE(at_start["focused"].get<bool>());
    EXPECT_TRUE(at_start["floating"].get<bool>());
    EXPECT_TRUE(at_start["ignoresMouse"].get<bool>());
    EXPECT_EQ(at_start["place"], (json{{"x", 720}, {"y", 866}, {"width", 480}, {"height", 180}, {"maximized", false}}));
    ready(shell);
    if (HasFatalFailure()) return;

    const double seconds = say(shell, "see you at noon");
    key(shell, kLeftCtrl, true);
    key(shell, kLeftWin, true);
    ASSERT_TRUE(eventually([&] { return log_has("indicator: listening"); })) << log();
    EXPECT_TRUE(eventually([&] { return pill(shell)["visible"].get<bool>(); })) << pill(shell).dump();
    EXPECT_FALSE(pill(shell)["focused"].get<bool>()) << "the pill never takes the focus";
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 300));
    key(shell, kLeftWin, false);
    key(shell, kLeftCtrl, false);
    ASSERT_TRUE(eventually([&] { return log_has("indicator: done"); })) << log();
    const auto done_at = Clock::now();
    ASSERT_TRUE(eventually([&] { return !pill(shell)["visible"].get<bool>(); })) << pill(shell).dump();
    const auto hidden_after = Clock::now() - done_at;
    EXPECT_LT(hidden_after, std::chrono::milliseconds(2500));

    const auto sent = phases(shell);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "listening");
    EXPECT_EQ(sent.back(), "hidden");
    const auto done = std::find(sent.begin(), sent.end(), "done");
    ASSERT_NE(done, sent.end()) << testing::PrintToString(sent);
    EXPECT_NE(std::find(sent.begin(), done, "transcribing"), done);
    EXPECT_EQ(app(shell, "notepad.exe")["text"].get<std::string>().find("noon") != std::string::npos, true);
    quit(shell, velto);
}

TEST_F(IndicatorTest, TheDevShellsScreensAndThePagesEvents) {
    ChildProcess velto(velto_binary(), {}, home.env);
    DevShellClient shell(velto);
    ASSERT_TRUE(shell.ok());
    ASSERT_TRUE(eventually([&] { return !pill(shell).is_null(); }));
    EXPECT_EQ(
        shell.control("POST", "/shell/monitors", R"({"x":1920,"y":0,"width":2880,"height":1620,"scale":1.5})").status,
        200);
    EXPECT_EQ(shell.control("POST", "/shell/cursor", R"({"x":3000,"y":700})").status, 200);
    EXPECT_EQ(shell.control("POST", "/shell/monitors", R"({"x":0,"y":0,"width":10,"height":10,"scale":9})").status,
              400);
    const auto screens = shell.control("GET", "/shell/monitors").body;
    ASSERT_EQ(screens["monitors"].size(), 2u) << screens.dump();
    EXPECT_EQ(screens["monitors"][1]["work"]["height"], 1580);
    EXPECT_EQ(screens["cursor"], (json{{"x", 3000}, {"y", 700}}));
    // The page's buttons reach the program (a malformed list counts as none); an unknown window is refused.
    EXPECT_EQ(
        shell.window_route("indicator", "POST", "emit/pill-buttons", R"([{"x":90,"y":128,"w":300,"h":36}])").status,
        200);
    EXPECT_EQ(shell.window_route("indicator", "POST", "emit/pill-buttons", "not json").status, 400);
    EXPECT_TRUE(pill(shell)["ignoresMouse"].get<bool>()) << "a hidden pill lets the mouse through";
    quit(shell, velto);
}

}  // namespace
}  // namespace velto::test::indicator_test
