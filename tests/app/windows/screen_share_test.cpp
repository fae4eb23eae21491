/*
 * Checks which windows are kept out of screen captures, and when. Test windows are opened in a
 * fake application, each with a control that records the protection it was given; ScreenShare is
 * then told of a new window or asked to go over them all. Its decision rests on the window's
 * label, on whether the application state holds a running meeting, and on the Windows build, which
 * a function passed in by the test supplies.
 */
#include "app/windows/screen_share.h"

#include <gtest/gtest.h>

#include <map>

#include "app/state/app_state.h"
#include "core/base/log.h"
#include "tests/support/fake_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::windows {
namespace {

using platform::CaptureProtection;

// Records the protection each window was given.
class RecordingWindow final : public platform::WindowControl {
public:
    // Holds accepted calls in order, so its length tells how often a protection was applied and
    // its end tells which one is in force.
    std::vector<CaptureProtection> given;
    // While set, set_capture_protection fails with this error and records nothing.
    std::optional<platform::OsError> refuse;

    std::expected<platform::WindowPoint, std::string> outer_position() const override { return {}; }
    std::expected<platform::WindowSize, std::string> outer_size() const override { return {}; }
    std::expected<platform::WindowSize, std::string> inner_size() const override { return {}; }
    std::expected<bool, std::string> is_maximized() const override { return false; }
    std::expected<bool, std::string> is_minimized() const override { return false; }
    std::expected<void, std::string> set_min_size(double, double) override { return {}; }
    std::expected<void, std::string> set_position(platform::WindowPoint) override { return {}; }
    std::expected<void, std::string> set_size(platform::WindowSize) override { return {}; }
    std::expected<void, std::string> maximize() override { return {}; }
    std::expected<std::vector<platform::WorkArea>, std::string> monitor_work_areas() const override { return {}; }
    std::expected<void, platform::OsError> set_capture_protection(CaptureProtection p) override {
        if (refuse) return std::unexpected(*refuse);
        given.push_back(p);
        return {};
    }
};

class WindowsApp final : public test::FakeApp {
public:
    // The transparent comparison lets window_control() look up a string_view without building a
    // string.
    std::map<std::string, std::shared_ptr<RecordingWindow>, std::less<>> controls;
    // Registers the window with the fake application and gives it a control. Both are needed:
    // going over all windows starts from the former, and applying a protection needs the latter.
    void open(const std::string& label) {
        create_window({label, "velto://localhost/", label, true});
        controls[label] = std::make_shared<RecordingWindow>();
    }
    std::shared_ptr<platform::WindowControl> window_control(std::string_view label) override {
        const auto it = controls.find(label);
        return it == controls.end() ? nullptr : it->second;
    }
    // Needs a window that has already been given a protection: at() throws for an unknown label,
    // and back() on an empty list is undefined.
    CaptureProtection last(const std::string& label) { return controls.at(label)->given.back(); }
};

ScreenShare::BuildReader build(std::uint32_t number) {
    return [number] { return std::expected<std::uint32_t, std::string>(number); };
}

TEST(ScreenShare, SmallWindowsAlwaysAndTheMainOnesOnlyDuringAMeeting) {
    test::TempDir dir;
    WindowsApp app;
    ScreenShare share(build(19045));
    // The question must have an answer before the state is registered, and that answer is no.
    EXPECT_FALSE(meeting_is_on(app)) << "no application state yet";
    const auto state = state::make_app_state(core::service::Environment::Prod, dir.path());
    app.state().manage(state);

    for (const std::string label : {"indicator", "velto", "Home", "home", "velto-local"}) {
        app.open(label);
        share.window_created(app, label);
    }
    EXPECT_EQ(app.last("indicator"), CaptureProtection::Excluded);
    // "Home" differs from the main window's "home" by one capital, so it is treated as a small
    // window and stays excluded.
    EXPECT_EQ(app.last("Home"), CaptureProtection::Excluded) << "labels are compared exactly";
    for (const std::string label : {"velto", "home", "velto-local"})
        EXPECT_EQ(app.last(label), CaptureProtection::Capturable) << label;

    // An object in the slot is what counts as a running meeting; its content is left at the
    // defaults.
    state->meeting.with([](auto& m) { m = std::make_shared<state::RunningMeeting>(); });
    EXPECT_TRUE(meeting_is_on(app));
    app.open("notice");
    share.window_created(app, "notice");
    // Starting a meeting does not by itself touch windows that are already open, so they are gone
    // over again. The new "notice" window was handled when it was created.
    share.apply_to_all_windows(app);
    for (const std::string label : {"indicator", "velto", "Home", "home", "velto-local", "notice"})
        EXPECT_EQ(app.last(label), CaptureProtection::Excluded) << label;

    state->meeting.with([](auto& m) { m.reset(); });
    share.apply_to_all_windows(app);
    // After the meeting the main windows can be captured again, while the small ones stay
    // excluded.
    EXPECT_EQ(app.last("velto"), CaptureProtection::Capturable);
    EXPECT_EQ(app.last("indicator"), CaptureProtection::Excluded);

    // A window without a control (gone, or of another kind) is skipped.
    share.window_created(app, "nothing");
}

TEST(ScreenShare, AnOldWindowsAppliesNothingAndSaysSoOnce) {
    velto::test::LogCapture log;
    WindowsApp app;
    // 19040 is one below the first build that is accepted, 19041, tested at the end.
    ScreenShare old(build(19040));
    app.open("indicator");
    app.open("idle-bar");
    old.window_created(app, "indicator");
    old.window_created(app, "idle-bar");
    old.apply_to_all_windows(app);
    EXPECT_TRUE(app.controls["indicator"]->given.empty());
    // Three calls were made on the old build, two for new windows and one for all of them, yet the
    // line may appear just once.
    int lines = 0;
    for (const auto& r : log.records())
        if (r.message == "screen share: this Windows is older than 10 2004; velto's windows stay in a capture") ++lines;
    EXPECT_EQ(lines, 1);

    ScreenShare current(build(19041));
    current.window_created(app, "indicator");
    EXPECT_EQ(app.last("indicator"), CaptureProtection::Excluded);
}

TEST(ScreenShare, AnUnreadableBuildStillAppliesAndARefusalIsLoggedWithItsCode) {
    velto::test::LogCapture log;
    int reads = 0;
    ScreenShare share([&reads]() -> std::expected<std::uint32_t, std::string> {
        ++reads;
        // The read fails, and the protection must still be tried: not knowing the build is not the
        // same as an old build.
        return std::unexpected(std::string("no such value"));
    });
    WindowsApp app;
    app.open("indicator");
    share.window_created(app, "indicator");
    share.window_created(app, "indicator");
    EXPECT_EQ(app.controls["indicator"]->given.size(), 2u);
    // Two windows were handled but the build was read once, so a failed read is remembered as
    // well.
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(log.contains("windows_build: the build number could not be read"));

    // From here on the control refuses, and the log must carry the system's code as a signed
    // decimal number.
    app.controls["indicator"]->refuse = platform::OsError{-2147024891, "Access is denied."};
    share.window_created(app, "indicator");
    EXPECT_TRUE(log.contains("exclude_from_capture(true): -2147024891"));
}

}  // namespace
}  // namespace velto::app::windows
