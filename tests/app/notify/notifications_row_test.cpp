/*
 * Calls the handlers behind the notifications setting directly and checks the status, text and
 * headers of each reply. A change has to reach both the record in memory and the settings file,
 * and a refused or failed one has to leave the former value. The system's permission is passed in
 * for most calls, so one table can cover what Windows allows or blocks. Opening the system
 * settings page is checked through the fake app, which records what was opened or refuses it.
 */
#include "app/notify/notifications_row.h"

#include <gtest/gtest.h>

#include "app/state/app_state.h"
#include "core/settings/settings_file.h"
#include "tests/support/fake_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::notify::notifications_row::notifications_row_test {
namespace {

using platform::NotifyPermission;

// The temporary folder starts out empty, so the setting begins at its default, which is on.
class NotificationsRow : public ::testing::Test {
protected:
    NotificationsRow() { app.state().manage(state); }
    bool in_memory() {
        std::lock_guard lk(state->settings->lock);
        return state->settings->record.notificationsOn;
    }
    // Loads the file anew, so that a change made only in memory does not pass for a saved one.
    bool on_disk() { return core::settings::load(state->settings->path).first.notificationsOn; }

    test::TempDir dir{"velto-notifications-row"};
    test::FakeApp app;
    std::shared_ptr<state::AppState> state = state::make_app_state(core::service::Environment::Prod, dir.path());
};

TEST_F(NotificationsRow, ReadsAndChangesTheSettingAsWindowsAllows) {
    struct Case {
        const char* method;
        std::optional<std::string> body;
        NotifyPermission system;
        int status;
        std::optional<std::string> answer;  // none: an empty answer
        // Also the starting value of the next row, since all rows share one state: a row moved or
        // inserted can change what its neighbours expect.
        bool setting_after;
    };
    // Turning notifications on is refused with 409 while the system blocks them or has them
    // switched off, and the answer carries the value kept: false in the fourth row, true in the
    // last. Turning them off is always accepted, and an unknown permission does not refuse. The
    // value may come as {"on":true} or [true]; other keys and white space at the end are ignored.
    // Text after the JSON, a repeated or missing key, a value that is no boolean, and an empty or
    // absent body give 400.
    const std::vector<Case> cases = {
        {"GET", std::nullopt, NotifyPermission::Unknown, 200, R"({"on":true,"system":"unknown"})", true},
        {"GET", std::nullopt, NotifyPermission::SwitchedOff, 200, R"({"on":true,"system":"off"})", true},
        {"POST", R"({"on":false})", NotifyPermission::SwitchedOff, 200, R"({"on":false,"system":"off"})", false},
        {"POST", R"({"on":true})", NotifyPermission::Blocked, 409, R"({"on":false,"system":"policy"})", false},
        {"POST", R"({"on":true})", NotifyPermission::Unknown, 200, R"({"on":true,"system":"unknown"})", true},
        {"POST", "[false]", NotifyPermission::Allowed, 200, R"({"on":false,"system":"allowed"})", false},
        {"POST", R"({"on":true,"theme":"dark"})", NotifyPermission::Allowed, 200, R"({"on":true,"system":"allowed"})",
         true},
        {"POST", "{\"on\":true} \r\n\t", NotifyPermission::Allowed, 200, R"({"on":true,"system":"allowed"})", true},
        {"POST", R"({"on":false} x)", NotifyPermission::Allowed, 400, std::nullopt, true},
        {"POST", "{}", NotifyPermission::Allowed, 400, std::nullopt, true},
        {"POST", R"({"on":"yes"})", NotifyPermission::Allowed, 400, std::nullopt, true},
        {"POST", R"({"on":false,"on":false})", NotifyPermission::Allowed, 400, std::nullopt, true},
        {"POST", "", NotifyPermission::Allowed, 400, std::nullopt, true},
        {"POST", std::nullopt, NotifyPermission::Allowed, 400, std::nullopt, true},
        {"POST", "[true]", NotifyPermission::SwitchedOff, 409, R"({"on":true,"system":"off"})", true},
    };
    for (const auto& c : cases) {
        const auto reply = route(app, c.method, c.body, c.system);
        const std::string what = std::string(c.method) + " " + c.body.value_or("(no body)");
        EXPECT_EQ(reply.status, c.status) << what;
        EXPECT_EQ(reply.text, c.answer) << what;
        const core::bridge::HeaderList json_type{{"content-type", "application/json"}};
        // The content type goes with a JSON text only; an empty answer has no headers at all.
        EXPECT_EQ(reply.headers, c.answer ? json_type : core::bridge::HeaderList{}) << what;
        EXPECT_EQ(in_memory(), c.setting_after) << what;
        // Only an accepted POST is sure to have written the file, so the other rows are checked in
        // memory alone.
        if (c.status == 200 && std::string_view(c.method) == "POST") {
            EXPECT_EQ(on_disk(), c.setting_after) << what;
        }
    }
}

TEST_F(NotificationsRow, ASettingsFileThatCannotBeWrittenKeepsTheFormerValue) {
    // The file's folder is a file: nothing can be written there (a folder at the file's own name
    // would be set aside as no settings of velto's).
    test::write_text(dir / "not-a-folder", "x");
    // Only the path is swapped; the record in memory stays as loaded, with the setting on.
    state->settings->path = dir / "not-a-folder" / "settings.json";
    test::LogCapture log;
    const auto reply = route(app, "POST", R"({"on":false})", NotifyPermission::Allowed);
    EXPECT_EQ(reply.status, 500);
    EXPECT_FALSE(reply.text);
    EXPECT_TRUE(log.contains("settings: "));
    // The failed save left no trace: the value still reads true, although the POST asked for
    // false.
    EXPECT_EQ(route(app, "GET", std::nullopt, NotifyPermission::Allowed).text, R"({"on":true,"system":"allowed"})");
    // Asked of the system itself (which always lets a Linux build notify).
    EXPECT_EQ(route(app, "GET", std::nullopt).text, R"({"on":true,"system":"allowed"})");
}

TEST_F(NotificationsRow, TheSystemSettingsPageOpensOrTheFailureIsTold) {
    auto reply = open_settings(app);
    EXPECT_EQ(reply.status, 204);
    EXPECT_FALSE(reply.text);
    // The page is named by a Windows settings URI and handed to the app's opener, so the test
    // opens no real window.
    EXPECT_EQ(app.opened, std::vector<std::string>{"ms-settings:notifications"});
    test::LogCapture log;
    // The refusal text has to end up in the log, because the 500 reply has no body to carry it.
    app.open_refusal = "No program opens this.";
    reply = open_settings(app);
    EXPECT_EQ(reply.status, 500);
    EXPECT_FALSE(reply.text);
    EXPECT_TRUE(log.contains("notification settings not opened: No program opens this."));
}

}  // namespace
}  // namespace velto::app::notify::notifications_row::notifications_row_test
