/*
 * Checks the test for a full-screen window in front and its logging. Facts about the front window
 * and a point for the pill go in; a verdict comes out, and a line is logged when the facts differ
 * from those last logged. That memory outlives a call, so the test resets it first.
 */
#include "app/windows/session_state.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "tests/support/log_capture.h"

namespace velto::app::windows {
namespace {

using platform::FrontWindowFacts;
using platform::ScreenRect;

// Counts just the lines of this check, so other log output cannot disturb the numbers.
std::size_t lines(const velto::test::LogCapture& log) {
    std::size_t n = 0;
    for (const auto& r : log.records()) n += r.message.starts_with("full-screen check:") ? 1 : 0;
    return n;
}

TEST(SessionState, FullScreenInFrontAndOneLinePerChange) {
    velto::test::LogCapture log;
    detail::reset_full_screen_signature();
    const ScreenRect monitor{0, 0, 1920, 1080};
    const FrontWindowFacts slides{4, false, false, monitor, monitor};
    EXPECT_TRUE(detail::is_full_screen_in_front(slides, platform::ScreenPoint{960, 1040}));
    // The same facts a second time give the same verdict but no second line.
    EXPECT_TRUE(detail::is_full_screen_in_front(slides, platform::ScreenPoint{960, 1040}));
    EXPECT_EQ(lines(log), 1u);
    EXPECT_TRUE(
        log.contains("full-screen check: Windows says 4, velto's own window in front: false, the desktop or "
                     "taskbar in front: false, the window in front covers its monitor: true, on the pill's "
                     "monitor: true"));
    // Own window in front: not full screen, and a new line.
    EXPECT_FALSE(detail::is_full_screen_in_front({4, true, false, monitor, monitor}, std::nullopt));
    EXPECT_EQ(lines(log), 2u);
    // The simulated desktop of this machine: an editor in front.
    EXPECT_FALSE(is_full_screen_in_front(std::nullopt));
}

}  // namespace
}  // namespace velto::app::windows
