#include "platform/full_screen.h"

#include <gtest/gtest.h>

#include "platform/sim/desktop.h"

namespace velto::platform {
namespace {

constexpr ScreenRect kPrimary{0, 0, 1920, 1080};
constexpr ScreenRect kSecond{1920, 0, 3840, 1080};

TEST(FullScreen, DecisionTable) {
    const ScreenRect maximised{-8, -8, 1928, 1040};  // stops at the taskbar
    const ScreenRect borderless = kPrimary;
    const struct {
        const char* what;
        FrontWindowFacts facts;
        std::optional<ScreenPoint> pill;
        bool full;
    } cases[] = {
        {"maximised ordinary window, busy", {2, false, false, maximised, kPrimary}, std::nullopt, false},
        {"borderless, presentation mode", {4, false, false, borderless, kPrimary}, std::nullopt, true},
        {"borderless, busy", {2, false, false, borderless, kPrimary}, ScreenPoint{960, 1000}, true},
        {"borderless, Direct3D", {3, false, false, ScreenRect{-1, -1, 1921, 1081}, kPrimary}, std::nullopt, true},
        {"borderless, accepts notifications", {5, false, false, borderless, kPrimary}, std::nullopt, false},
        {"borderless, question failed", {0, false, false, borderless, kPrimary}, std::nullopt, false},
        {"on another monitor than the pill", {4, false, false, kSecond, kSecond}, ScreenPoint{960, 1000}, false},
        {"pill on the right edge belongs to the next monitor",
         {4, false, false, borderless, kPrimary},
         ScreenPoint{1920, 10},
         false},
        {"this program's own window", {4, true, false, borderless, kPrimary}, std::nullopt, false},
        {"the desktop", {4, false, true, borderless, kPrimary}, std::nullopt, false},
        {"no monitor", {4, false, false, borderless, std::nullopt}, std::nullopt, false},
        {"no rectangle", {4, false, false, std::nullopt, kPrimary}, std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_full_screen(full_screen_inputs(c.facts, c.pill)), c.full) << c.what;
}

TEST(FullScreen, SignatureAndShellClasses) {
    EXPECT_EQ(full_screen_signature({4, true, false, true, true}), (4u << 4) | 8u | 2u | 1u);
    EXPECT_EQ(full_screen_signature({0, false, true, false, false}), 4u);
    EXPECT_NE(full_screen_signature({2, false, false, true, true}),
              full_screen_signature({3, false, false, true, true}));
    for (const char* shell : {"Shell_TrayWnd", "Shell_SecondaryTrayWnd", "Progman", "WorkerW"})
        EXPECT_TRUE(is_shell_window_class(shell)) << shell;
    EXPECT_FALSE(is_shell_window_class("progman"));
    EXPECT_FALSE(is_shell_window_class("Notepad"));
}

TEST(FullScreen, TheSimulatedDesktopSaysWhatIsInFront) {
    sim::SimDesktop desktop;
    EXPECT_EQ(desktop.front_window_facts(), (FrontWindowFacts{5, false, false, std::nullopt, std::nullopt}));
    sim::SimApp game;
    game.exe = "game.exe";
    game.covers_screen = true;
    desktop.add_app(game);
    desktop.set_notification_state(3);
    EXPECT_TRUE(is_full_screen(full_screen_inputs(desktop.front_window_facts(), ScreenPoint{960, 1040})));
    sim::SimApp editor;
    editor.exe = "notepad.exe";
    desktop.set_foreground(desktop.add_app(editor));
    EXPECT_FALSE(is_full_screen(full_screen_inputs(desktop.front_window_facts(), std::nullopt)));
    sim::SimApp shell;
    shell.window_class = "Progman";
    shell.covers_screen = true;
    desktop.set_foreground(desktop.add_app(shell));
    EXPECT_TRUE(desktop.front_window_facts().shell);
}

}  // namespace
}  // namespace velto::platform
