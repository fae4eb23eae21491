/*
 * Plays key presses on a simulated desktop and checks which menu action reaches the tray, covering
 * the path from settings text to registered combination to meeting start or stop. The fixture puts
 * a recording tray and a settable meetings object into the shared subsystems, then restores the
 * earlier ones. Conflicts are staged by registering a combination first and keeping its handle
 * alive. The last test needs no fixture: it covers the time preferences, which are held for one
 * person at a time.
 */
#include "app/calendar/meeting_shortcut.h"

#include <gtest/gtest.h>

#include "app/calendar/time_prefs.h"
#include "app/state/subsystems.h"
#include "platform/desktop.h"
#include "platform/sim/desktop.h"
#include "tests/support/fake_app.h"
#include "tests/support/log_capture.h"

namespace velto::app::calendar::meeting_shortcut_test {
namespace {

using state::OwnerRelation;
namespace vk = platform::vk;

struct SeenTray : state::Tray {
    std::vector<std::string> actions;
    void open_app_window(platform::App&) override {}
    void on_menu_event(platform::App&, const std::string& id) override { actions.push_back(id); }
};

struct SetMeetings : state::Meetings {
    std::optional<std::string> running;
    OwnerRelation relation = OwnerRelation::NoMeeting;
    std::optional<std::string> running_id(platform::App&) override { return running; }
    OwnerRelation owner_relation(platform::App&) override { return relation; }
    void save_running(platform::App&) override {}
    void save_running_blocking(platform::App&, state::ReportLost) override {}
    void still_recording_clicked(platform::App&, const std::vector<std::string>&) override {}
};

core::settings::Settings keys(const char* text) {
    core::settings::Settings s;
    s.meetingKeys = text;
    return s;
}

class MeetingShortcut : public testing::Test {
protected:
    // The shortcut and the subsystems outlive a single test, so both are set here and undone in
    // TearDown. Only the tray and meetings are replaced in the copy; the other subsystems stay as
    // they were.
    void SetUp() override {
        reset_meeting_shortcut();
        before_ = state::subsystems();
        auto n = before_;
        n.tray = tray;
        n.meetings = meetings;
        state::set_subsystems(n);
    }
    void TearDown() override {
        reset_meeting_shortcut();
        state::set_subsystems(before_);
    }
    platform::sim::SimDesktop& desktop() {
        // The cast to a reference throws std::bad_cast if the process runs on any desktop but the
        // simulated one, so a test cannot send keys to a real one.
        return dynamic_cast<platform::sim::SimDesktop&>(platform::system_desktop());
    }
    // Modifiers go down before the meeting key and come up after it, so the combination is
    // complete at the key-down and nothing stays held for the next press.
    void press(std::initializer_list<std::uint16_t> modifiers) {
        for (auto k : modifiers) desktop().hold_key(k);
        desktop().hold_key(kMeetingKey);
        desktop().release_key(kMeetingKey);
        for (auto k : modifiers) desktop().release_key(k);
    }
    // Another program holds the combination for as long as the handle lives.
    std::unique_ptr<platform::HotKeyThread> taken_by_another(core::shortcuts::KeyPreset preset) {
        // value() throws if the registration fails, so a test cannot go on believing the
        // combination is taken. The preset must have a combination, because the result of
        // meeting_hot_key is dereferenced unchecked.
        return platform::register_hot_key(*meeting_hot_key(preset), [] {}).value();
    }

    test::FakeApp app;
    std::shared_ptr<SeenTray> tray = std::make_shared<SeenTray>();
    std::shared_ptr<SetMeetings> meetings = std::make_shared<SetMeetings>();
    state::Subsystems before_;
};

TEST_F(MeetingShortcut, APressStartsOrStopsByWhoseMeetingRuns) {
    set_meeting_shortcut(app, keys("Win+Alt+M"));
    // The number is the place of the choice: 0 for Win+Alt+M, 1 for Ctrl+Alt+Shift+M and 2 for
    // Off. An empty optional means that no choice is in place.
    EXPECT_EQ(meeting_shortcut_in_place(), 0);
    press({vk::kLWin, vk::kLAlt});
    meetings->running = "m1";
    // Another account's running meeting counts as none of this user's, so the press starts one.
    // With the earlier press, when nothing ran, the four presses give start, stop, stop, start.
    const struct {
        OwnerRelation relation;
        const char* action;
    } cases[] = {{OwnerRelation::Mine, "meeting-stop"},
                 {OwnerRelation::NotLastOwners, "meeting-stop"},
                 {OwnerRelation::OtherAccount, "meeting-start"}};
    for (const auto& c : cases) {
        meetings->relation = c.relation;
        press({vk::kLWin, vk::kLAlt});
    }
    EXPECT_EQ(tray->actions,
              (std::vector<std::string>{"meeting-start", "meeting-stop", "meeting-stop", "meeting-start"}));
    // Another combination, or the key held down, does not toggle again.
    press({vk::kLCtrl, vk::kLAlt, vk::kLShift});
    desktop().hold_key(vk::kLWin);
    desktop().hold_key(vk::kLAlt);
    desktop().hold_key(kMeetingKey);
    // The second key-down without a release plays a held key repeating. Four earlier actions plus
    // one for the first key-down make the five expected below.
    desktop().hold_key(kMeetingKey);
    desktop().release_key(kMeetingKey);
    desktop().release_key(vk::kLAlt);
    desktop().release_key(vk::kLWin);
    EXPECT_EQ(tray->actions.size(), 5u);
}

TEST_F(MeetingShortcut, ATakenCombinationPutsTheEarlierOneBackOrTheOtherInstead) {
    using core::shortcuts::KeyPreset;
    test::LogCapture log;
    {
        // Nothing held before: Win+Alt+M takes the place of a taken Ctrl+Alt+Shift+M.
        const auto other = taken_by_another(KeyPreset::CtrlFamily);
        set_meeting_shortcut(app, keys("Ctrl+Alt+Shift+M"));
        // The flag speaks of the combination asked for, so it is set even though the other one was
        // registered in its place.
        EXPECT_TRUE(meeting_key_taken());
        EXPECT_EQ(meeting_shortcut_in_place(), 0);
        EXPECT_TRUE(log.contains("meeting shortcut Ctrl+Alt+Shift+M not set: "));
        EXPECT_TRUE(log.contains("meeting shortcut Win+Alt+M in place instead"));
    }
    {
        // Win+Alt+M held: it is put back when the change to a taken one fails.
        reset_meeting_shortcut();
        // Win+Alt+M has to be registered before the other combination is taken; otherwise this
        // would repeat the fallback case above instead of the return to an earlier shortcut.
        set_meeting_shortcut(app, keys("Win+Alt+M"));
        const auto other = taken_by_another(KeyPreset::CtrlFamily);
        // Lower case and spaces around the plus signs still name Ctrl+Alt+Shift+M.
        set_meeting_shortcut(app, keys("ctrl + alt + shift + m"));
        EXPECT_TRUE(meeting_key_taken());
        EXPECT_EQ(meeting_shortcut_in_place(), 0);
        EXPECT_TRUE(log.contains("meeting shortcut Win+Alt+M back in place"));
    }
    {
        // Both taken: nothing in place.
        reset_meeting_shortcut();
        const auto one = taken_by_another(KeyPreset::WinFamily);
        const auto two = taken_by_another(KeyPreset::CtrlFamily);
        set_meeting_shortcut(app, keys("Win+Alt+M"));
        EXPECT_TRUE(meeting_key_taken());
        EXPECT_EQ(meeting_shortcut_in_place(), std::nullopt);
        EXPECT_TRUE(log.contains("meeting shortcut Ctrl+Alt+Shift+M not set either: "));
    }
    // Once free again, the same setting registers; applied twice it registers once and clears the flag.
    set_meeting_shortcut(app, keys("Ctrl+Alt+Shift+M"));
    // The handles above ended with their blocks, so both combinations are free by now.
    EXPECT_FALSE(meeting_key_taken());
    EXPECT_EQ(meeting_shortcut_in_place(), 1);
    set_meeting_shortcut(app, keys("Ctrl+Alt+Shift+M"));
    EXPECT_EQ(meeting_shortcut_in_place(), 1);
    // One press must give one action; a second registration left by the repeated call could show
    // up here as a second entry.
    press({vk::kLCtrl, vk::kLAlt, vk::kLShift});
    EXPECT_EQ(tray->actions, (std::vector<std::string>{"meeting-start"}));

    // Off lets the combination go: another program may take it.
    set_meeting_shortcut(app, keys("Off"));
    EXPECT_EQ(meeting_shortcut_in_place(), 2);
    EXPECT_FALSE(meeting_key_taken());
    // The handle is a temporary that ends with this statement, so the press below meets a
    // combination nobody holds and the count stays at 1.
    EXPECT_TRUE(platform::register_hot_key(*meeting_hot_key(KeyPreset::CtrlFamily), [] {}).has_value());
    press({vk::kLCtrl, vk::kLAlt, vk::kLShift});
    EXPECT_EQ(tray->actions.size(), 1u);
}

TEST(TimePrefs, KeptForTheirPersonWithOnlyMonOrSunAsWeekStart) {
    forget_time_prefs();
    EXPECT_TRUE(set_time_prefs("ann", "Europe/Berlin", "Mon"));
    // Only the lower-case form is accepted: "Mon" is dropped, yet the call still reports a change.
    EXPECT_EQ(week_start("ann"), std::nullopt);
    EXPECT_TRUE(set_time_prefs("ann", "Europe/Berlin", "sun"));
    // The result tells whether anything changed, so repeating the same values gives false.
    EXPECT_FALSE(set_time_prefs("ann", "Europe/Berlin", "sun"));
    EXPECT_EQ(week_start("ann"), "sun");
    EXPECT_EQ(week_start("bob"), std::nullopt);
    EXPECT_EQ(week_start(std::nullopt), std::nullopt);
    EXPECT_EQ(account_time_zone("ann"), "Europe/Berlin");
    EXPECT_TRUE(set_time_prefs("ann", "Moon/Base", "mon"));
    EXPECT_EQ(account_time_zone("ann"), std::nullopt) << "a zone the database does not hold";
    EXPECT_EQ(week_start("ann"), "mon");
    // Storing Bob's values replaces Ann's, and asking for hers then finds nothing rather than his.
    EXPECT_TRUE(set_time_prefs("bob", "Moon/Base", "mon"));
    EXPECT_EQ(week_start("ann"), std::nullopt);
    // Tokyo is nine hours ahead of UTC: 9 * 3600 = 32,400 seconds.
    EXPECT_EQ(utc_offset_at("Asia/Tokyo", 0), 32'400);
    forget_time_prefs();
}

}  // namespace
}  // namespace velto::app::calendar::meeting_shortcut_test
