/*
 * Pins down what the tray offers and what a click on it does, mostly through tables of inputs and
 * expected results. Menu cases feed MenuInputs to build_menu and compare the result as one line
 * from outline, while click cases go straight to decide, which gets the state of the moment beside
 * the id. The quit and icon tests differ: the code they call remembers earlier calls, so the order
 * of their lines is part of the test. The icon test also swaps the shared tray hooks and puts the
 * old ones back at its end.
 */
#include "app/tray/tray.h"

#include <gtest/gtest.h>

#include "app/tray/tray_recent.h"
#include "app/ui/ui_words.h"
#include "tests/support/fake_app.h"
#include "tests/support/log_capture.h"

namespace velto::app::tray::tray_test {
namespace {

using platform::MenuEntry;
using state::OwnerRelation;
using Kind = MenuEntry::Kind;

// The menu as one line: ids, "|" for a separator, "-" after a greyed item, a submenu in brackets.
std::string outline(const platform::Menu& menu) {
    std::string out;
    for (const auto& e : menu) {
        if (!out.empty()) out += ' ';
        if (e.kind == Kind::Separator) out += '|';
        if (e.kind == Kind::Item) out += e.id + (e.enabled ? "" : "-");
        // Recurses into the entries and leaves out the submenu's own id. Labels are not printed
        // for any kind of entry, so they need a test of their own.
        if (e.kind == Kind::Submenu) out += "[" + outline(e.entries) + "]";
    }
    return out;
}

// Two note ids of the 8-4-4-4-12 form that differ only in the first digit. The click cases also
// cut and alter the first one to get malformed ids.
const std::string kId1 = "0f8e4a2c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
const std::string kId2 = "1f8e4a2c-1b3d-4e5f-8a9b-0c1d2e3f4a5b";

TEST(TrayMenu, ItsItemsFollowTheStateInTheirOrder) {
    struct Case {
        std::string what;
        MenuInputs in;
        std::string outline;
    };
    MenuInputs signed_in;
    signed_in.signed_in = true;
    // Takes the inputs by value, so a case changes its own copy and signed_in stays the plain
    // starting point for the next one.
    auto with = [](MenuInputs in, auto change) {
        change(in);
        return in;
    };
    // An entry that cannot be used may stay greyed or be absent, and the line tells the two apart:
    // without a meeting there is no pause at all, with another account's meeting it is there as
    // "pause-".
    const std::vector<Case> cases = {
        {"nobody signed in, no meeting",
         {},
         "open home | meeting-start- paste-last- | settings check-updates download-latest signin | quit"},
        {"signed in, coming-up meetings and recent notes",
         with(signed_in,
              [](MenuInputs& in) {
                  in.coming_up = {{"/meetings/a", "Standup"}, {"/meetings/b", "Review"}};
                  // The second note has no title, yet must still appear under its id.
                  in.notes = {{kId1, "One"}, {kId2, std::nullopt}};
              }),
         "open home | coming-up- upcoming:/meetings/a upcoming:/meetings/b [recent:" + kId1 + " recent:" + kId2 +
             "] | meeting-start paste-last | settings check-updates download-latest signout | quit"},
        {"own meeting paused",
         with(signed_in,
              [](MenuInputs& in) {
                  in.relation = OwnerRelation::Mine;
                  // The entry changes its id from pause to resume, so decide can tell from the id
                  // which way the click was meant.
                  in.paused = true;
              }),
         "open home | meeting-stop resume paste-last | settings check-updates download-latest signout | quit"},
        {"another account's meeting",
         with(signed_in, [](MenuInputs& in) { in.relation = OwnerRelation::OtherAccount; }),
         "open home | meeting-start- pause- paste-last | settings check-updates download-latest signout | quit"},
        {"a meeting while nobody is signed in",
         with({}, [](MenuInputs& in) { in.relation = OwnerRelation::NotLastOwners; }),
         "open home | meeting-stop pause- paste-last- | settings check-updates download-latest signin | quit"},
        {"the recorder records", with(signed_in, [](MenuInputs& in) { in.recorder_recording = true; }),
         "open home | meeting-start- paste-last | settings check-updates download-latest signout | quit"},
        {"the take clock waits", with(signed_in, [](MenuInputs& in) { in.take_clock_waiting = true; }),
         "open home | meeting-start- paste-last | settings check-updates download-latest signout | quit"},
        {"recorder linked", with(signed_in, [](MenuInputs& in) { in.recorder_linked = true; }),
         "open home | meeting-start velto-connect paste-last | settings check-updates download-latest signout | quit"},
        {"recorder linked, own meeting",
         with(signed_in,
              [](MenuInputs& in) {
                  in.recorder_linked = true;
                  // In the case above velto-connect follows meeting-start; a running meeting of
                  // one's own puts pause in that place and velto-connect is gone.
                  in.relation = OwnerRelation::Mine;
              }),
         "open home | meeting-stop pause paste-last | settings check-updates download-latest signout | quit"},
        {"an update is ready", with(signed_in, [](MenuInputs& in) { in.update = UpdateOffer::Ready; }),
         "open home | meeting-start paste-last | settings update check-updates download-latest signout | quit"},
        {"an update is blocked", with(signed_in, [](MenuInputs& in) { in.update = UpdateOffer::Blocked; }),
         "open home | meeting-start paste-last | settings check-updates download-latest signout | quit"},
        {"a build without an update feed", with(signed_in, [](MenuInputs& in) { in.updates_checkable = false; }),
         "open home | meeting-start paste-last | settings check-updates- download-latest signout | quit"},
        {"a development run with the recorder test page",
         with(signed_in, [](MenuInputs& in) { in.recorder_test = true; }),
         "open home | meeting-start paste-last | settings check-updates download-latest signout | recorder-test "
         "quit"},
    };
    for (const auto& c : cases) EXPECT_EQ(outline(build_menu(c.in)), c.outline) << c.what;
}

TEST(TrayMenu, LabelsCarryShortcutsAndShowPeoplesTextLiterally) {
    MenuInputs in;
    in.signed_in = true;
    // Shortcuts are chosen by number: 1 gives the combination checked below and 2 gives "Off". The
    // 7 used further down matches no choice, which leaves the label without a tab and a shortcut.
    in.meeting_shortcut = 1;
    in.paste_last_shortcut = 2;
    in.update = UpdateOffer::Failed;
    // In a Windows menu label, & marks an access key and a tab starts the shortcut column, so a
    // title holding either must be changed: "A & B\tC" becomes "A && B C", which shows as "A & B
    // C". A title of blanks counts as no title.
    in.notes = {{kId1, "A & B\tC"}, {kId2, "   "}};
    const auto menu = build_menu(in);
    EXPECT_EQ(platform::find_menu_item(menu, "meeting-start")->label, "Start recording\tCtrl+Alt+Shift+M");
    // Compares from the tab on, so the wording before it is not fixed here. Without a tab, find
    // returns npos and substr throws, which fails the test.
    EXPECT_EQ(platform::find_menu_item(menu, "paste-last")
                  ->label.substr(platform::find_menu_item(menu, "paste-last")->label.find('\t')),
              "\tOff");
    // The notes sit inside a submenu, so the lookup by id has to go down into nested entries.
    EXPECT_EQ(platform::find_menu_item(menu, "recent:" + kId1)->label, "A && B C");
    EXPECT_EQ(platform::find_menu_item(menu, "recent:" + kId2)->label, "Untitled note");
    EXPECT_EQ(platform::find_menu_item(menu, "update")->label, ui::ui_words::menu_text("en", "tray.restartToRetry"));
    in.meeting_shortcut = 7;
    EXPECT_EQ(platform::find_menu_item(build_menu(in), "meeting-start")->label, "Start recording");
    // Each & is doubled by itself, even in a pair that looks doubled already: "&&" becomes "&&&&".
    EXPECT_EQ(clean_label("a\tb & c && d"), "a b && c &&&& d");
    // Bell, escape and NUL are dropped, while \r and \n turn into one space each, hence the two
    // spaces before z. The printable rest of the escape sequence, "[0m", stays. The NUL is added
    // as a char because a string built from a literal would end at it.
    EXPECT_EQ(clean_label(std::string("x\a\x1b[0m") + '\0' + "y\r\nz"), "x[0my  z");
    // Nothing is left once the control characters are gone, so the test for an empty title has to
    // follow the cleaning.
    EXPECT_EQ(tray_recent::menu_label("en", std::string("\a") + '\0' + "\x1b"), "Untitled note");
    EXPECT_EQ(tray_recent::menu_label("en", std::string("Q\a1")), "Q1");
}

TEST(TrayTooltip, TellsWhatRecordsForHowLongOrWhatWaits) {
    struct Case {
        std::uint64_t seconds;
        TipPhase phase;
        std::uint64_t waiting;
        bool silent;
        std::string text;
    };
    const auto tip = [](std::string_view key, std::string_view time) {
        // Fills the time into the wording from the text table, so a reworded text does not break
        // the cases. The 6 is the length of "{time}"; a text without it makes replace throw.
        auto t = ui::ui_words::menu_text("en", key);
        return t.replace(t.find("{time}"), 6, time);
    };
    // The cases settle which fact wins. A running meeting hides the number waiting (65 seconds
    // with 2 waiting shows just 1:05), and a silent microphone replaces the time while recording
    // but not while paused.
    const std::vector<Case> cases = {
        {0, TipPhase::NoMeeting, 0, false, "velto"},
        {0, TipPhase::NoMeeting, 1, false, ui::ui_words::menu_text("en", "tray.tipWaitingOne")},
        {0, TipPhase::NoMeeting, 3, false, ui::ui_words::counted_text("en", "tray.tipWaitingMany", 3)},
        {65, TipPhase::Recording, 2, false, tip("tray.tipRecording", "1:05")},
        {3600, TipPhase::Recording, 0, false, tip("tray.tipRecording", "1:00:00")},
        {59, TipPhase::Paused, 0, false, tip("tray.tipPaused", "0:59")},
        {59, TipPhase::Paused, 0, true, tip("tray.tipPaused", "0:59")},
        {65, TipPhase::Recording, 0, true, ui::ui_words::menu_text("en", "meeting.micSilent")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tooltip_text("en", c.seconds, c.phase, c.waiting, c.silent), c.text) << c.seconds;
    // Shows that the number really lands in the text; the case above would also pass if both sides
    // lacked it.
    EXPECT_NE(ui::ui_words::counted_text("en", "tray.tipWaitingMany", 3).find('3'), std::string::npos);
    // Minutes are not padded below an hour: 425 seconds are 7:05. Hours do not roll over into
    // days: 360000 seconds are 100:00:00.
    EXPECT_EQ(recorded_time(7 * 60 + 5), "7:05");
    EXPECT_EQ(recorded_time(59 * 60 + 59), "59:59");
    EXPECT_EQ(recorded_time(100 * 3600), "100:00:00");
}

TEST(TrayClicks, TheStateAtTheClickDecides) {
    struct Case {
        std::string id;
        OwnerRelation relation;
        bool paused;
        std::optional<Click> click;
    };
    const auto c = [](std::string control, Act act, std::string path = {}) {
        return std::optional<Click>(Click{std::move(control), act, std::move(path)});
    };
    // Pause on a meeting already paused is dropped: both ids lead to the same toggle, which would
    // resume it instead. The note id without dashes has 36 characters like a real one, so length
    // alone cannot reject it. An upcoming path needs something after /meetings/ and no "." or ".."
    // segment, also with the dots written as %2E in either case, since it could otherwise climb to
    // a page such as /settings.
    const std::vector<Case> cases = {
        {"meeting-start", OwnerRelation::Mine, false, std::nullopt},  // a menu built before the start
        {"meeting-start", OwnerRelation::OtherAccount, false, c("tray_meeting_start", Act::MeetingStart)},
        {"meeting-stop", OwnerRelation::NoMeeting, false, std::nullopt},
        {"meeting-stop", OwnerRelation::NotLastOwners, false, c("tray_meeting_stop", Act::StopMeeting)},
        {"pause", OwnerRelation::Mine, true, std::nullopt},
        {"resume", OwnerRelation::Mine, false, std::nullopt},
        {"pause", OwnerRelation::Mine, false, c("tray_pause", Act::TogglePause)},
        {"resume", OwnerRelation::Mine, true, c("tray_resume", Act::TogglePause)},
        {"pause", OwnerRelation::NotLastOwners, false, c("tray_pause", Act::UsageOnly)},
        {"pause", OwnerRelation::OtherAccount, false, std::nullopt},
        {"recent:" + kId1, OwnerRelation::NoMeeting, false,
         c("tray_recent_note", Act::OpenPage, "/recordings/" + kId1)},
        {"recent:" + std::string("0F8E4A2C-1B3D-4E5F-8A9B-0C1D2E3F4A5B"), OwnerRelation::NoMeeting, false,
         c("tray_recent_note", Act::OpenPage, "/recordings/0F8E4A2C-1B3D-4E5F-8A9B-0C1D2E3F4A5B")},
        {"recent:" + kId1.substr(1), OwnerRelation::NoMeeting, false, std::nullopt},
        {"recent:g" + kId1.substr(1), OwnerRelation::NoMeeting, false, std::nullopt},
        {"recent:0f8e4a2c1b3d4e5f8a9b0c1d2e3f4a5b1234", OwnerRelation::NoMeeting, false, std::nullopt},
        {"upcoming:/meetings/abc", OwnerRelation::NoMeeting, false, c("tray_open", Act::OpenPage, "/meetings/abc")},
        {"upcoming:/meetings/", OwnerRelation::NoMeeting, false, std::nullopt},
        {"upcoming:/settings", OwnerRelation::NoMeeting, false, std::nullopt},
        {"upcoming:/meetings/../settings", OwnerRelation::NoMeeting, false, std::nullopt},
        {"upcoming:/meetings/%2E%2e/settings", OwnerRelation::NoMeeting, false, std::nullopt},
        {"upcoming:/meetings/./a", OwnerRelation::NoMeeting, false, std::nullopt},
        {"coming-up", OwnerRelation::NoMeeting, false, std::nullopt},
        {"nothing", OwnerRelation::NoMeeting, false, std::nullopt},
        {"quit", OwnerRelation::Mine, false, c("tray_quit", Act::Quit)},
        // Open brings the window back where it was; Notes opens the notes, at the web application's start.
        {"open", OwnerRelation::NoMeeting, false, c("tray_open", Act::OpenApp)},
        {"home", OwnerRelation::NoMeeting, false, c("tray_home", Act::OpenApp, "/")},
        {"paste-last", OwnerRelation::NoMeeting, false, c("tray_paste_last", Act::PasteLast)},
        {"recorder-test", OwnerRelation::Mine, false, c("tray_recorder_test", Act::RecorderTest)},
    };
    for (const auto& cs : cases) EXPECT_EQ(decide(cs.id, cs.relation, cs.paused), cs.click) << cs.id;
}

TEST(TrayQuit, WarnsOnceForTheSameMeetingsHeldInMemory) {
    // An empty list gives no warning and also clears what was remembered, so the calls below start
    // from nothing whatever ran earlier.
    EXPECT_FALSE(quit_warning_is_new({}));
    EXPECT_TRUE(quit_warning_is_new({"a"}));
    EXPECT_FALSE(quit_warning_is_new({"a"}));
    EXPECT_TRUE(quit_warning_is_new({"a", "b"}));
    // The remembered set is replaced, not added to: b was in {a, b}, so there is no warning, but a
    // drops out here and is new again in the next call.
    EXPECT_FALSE(quit_warning_is_new({"b"}));
    EXPECT_TRUE(quit_warning_is_new({"a"})) << "a was forgotten when only b was held";
    EXPECT_FALSE(quit_warning_is_new({}));
    EXPECT_TRUE(quit_warning_is_new({"a"}));
}

TEST(TrayIcon, DrawsAndLogsEachChangeOnce) {
    test::FakeApp app;
    refresh(app);  // no icon yet: nothing
    ASSERT_TRUE(create(app).has_value());
    EXPECT_EQ(app.tray.id, "velto");
    EXPECT_EQ(app.tray.tooltip, "velto");
    EXPECT_EQ(app.tray.icon, bundle_icon());
    app.create_window({"home", "velto://localhost/", "velto", true});

    auto hooks = tray_hooks();
    const auto before = hooks;
    bool recorder = false;
    // Captured by reference, so changing recorder is seen by the next refresh without setting the
    // hooks again. It also means these hooks must not stay set once the local is gone.
    hooks.recorder_recording = [&] { return recorder; };
    set_tray_hooks(hooks);
    // Takes up the change made by the new window before the log is captured, so its lines stay out
    // of the count below.
    refresh(app);  // the window counts in the badge's key
    test::LogCapture log;
    refresh(app);
    refresh(app);
    EXPECT_EQ(app.icons_set, 0);
    recorder = true;
    refresh(app);
    refresh(app);
    EXPECT_EQ(app.icons_set, 1);
    EXPECT_EQ(app.tray.tooltip, ui::ui_words::menu_text("en", "meeting.veltoRecording"));
    // Paused on the recorder, the take captures nothing, and the tooltip says so.
    bool waits = true;
    // Copied from hooks, so the recorder still counts as recording and only the waiting clock is
    // added.
    auto paused_hooks = hooks;
    paused_hooks.take_clock_waiting = [&] { return waits; };
    set_tray_hooks(paused_hooks);
    refresh(app);
    EXPECT_EQ(app.tray.tooltip, "Your velto's recording is paused.");
    waits = false;
    refresh(app);
    EXPECT_EQ(app.tray.tooltip, ui::ui_words::menu_text("en", "meeting.veltoRecording"));
    // The red byte of the pixel at column 22, row 22 in an image 32 pixels wide with four bytes a
    // pixel: (22 * 32 + 22) * 4 = 2904.
    EXPECT_EQ(app.tray.icon.rgba[(22 * 32 + 22) * 4], 229);
    ASSERT_EQ(app.overlays.count("home"), 1u);
    EXPECT_EQ(app.overlays["home"].width, 16u);
    // The pause and its end lie between the capture and this count; they changed the tooltip
    // without adding a line.
    std::size_t lines = 0;
    for (const auto& r : log.records()) lines += r.message.starts_with("tray: ") ? 1 : 0;
    EXPECT_EQ(lines, 2u) << "the icon line and the badge line, once";
    EXPECT_TRUE(log.contains("tray: the icon is the red dot (the velto records)"));
    // paused_hooks is in force by now, but its recorder hook refers to this same variable. Both
    // marks have to go: the plain icon returns and the overlay is removed.
    recorder = false;
    refresh(app);
    EXPECT_EQ(app.tray.icon, bundle_icon());
    EXPECT_EQ(app.overlays.count("home"), 0u);
    set_tray_hooks(before);
}

}  // namespace
}  // namespace velto::app::tray::tray_test
