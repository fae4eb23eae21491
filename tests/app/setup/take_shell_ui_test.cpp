/*
 * Drives the take flow's notifications over a recording application and checks which title and
 * body each text key ends up as. Both tests build the state on a temporary folder, hand it to
 * make_take_shell_ui and read back what NoticeApp recorded.
 */
#include "app/setup/take_shell_ui.h"

#include <gtest/gtest.h>

#include "tests/app/setup/notice_app.h"
#include "tests/support/temp_dir.h"

namespace velto::app::setup {
namespace {

// The take flow's desktop notifications read as the catalogue's texts, not as text keys.
TEST(TakeShellUi, NotificationsShowTheTextOfTheirKey) {
    test::TempDir dir;
    NoticeApp app;
    auto state = state_with_session(dir.path());
    const auto ui = make_take_shell_ui(app, state);
    ui->notify_key("dictation.micGone");
    ui->notify_key("dictation.locked");
    // A key the catalogue lacks still gives a notification titled velto, with an empty body
    // instead of the raw key.
    ui->notify_key("no.suchKey");
    EXPECT_EQ(app.notifications, (std::vector<std::string>{"velto", "velto", "velto"}));
    EXPECT_EQ(app.bodies,
              (std::vector<std::string>{"Microphone disconnected \u2013 recording ended",
                                        "PC locked \u2013 recording ended, text is in Recent dictations", ""}));
}

// In the person's language: the interface-language setting decides.
TEST(TakeShellUi, NotificationsFollowTheInterfaceLanguage) {
    test::TempDir dir;
    NoticeApp app;
    auto state = state_with_session(dir.path());
    {
        // The block gives the lock back before notify_key runs, so reading the setting under the
        // same lock cannot block on this thread.
        std::lock_guard lk(state->settings->lock);
        state->settings->record.uiLanguage = "de";
    }
    make_take_shell_ui(app, state)->notify_key("dictation.micGone");
    EXPECT_EQ(app.bodies, (std::vector<std::string>{"Mikrofon getrennt \u2013 Aufnahme beendet"}));
}

}  // namespace
}  // namespace velto::app::setup
