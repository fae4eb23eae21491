#include "app/commands/invoke.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

#include "app/commands/args.h"
#include "app/commands/wrappers.h"
#include "app/config/command_manifest.h"
#include "app/signin/app_ui.h"
#include "app/state/app_state.h"
#include "app/ui/home_window.h"
#include "tests/support/fake_app.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/temp_dir.h"

namespace velto::app::commands {
namespace {

using platform::InvokeRequest;
using platform::InvokeResult;

// Invokes one command in process and collects every answer it gets.
class Dispatch : public ::testing::Test {
protected:
    // Commands such as the home's open the home window on a thread of their own.
    ~Dispatch() override { ui::detail::wait_for_home_threads(); }

    test::TempDir dir{"velto-dispatch"};
    test::FakeApp app;
    // Answers every request with 404, so that no command of these tests reaches beyond this machine.
    test::FakeHttpService service;

    void manage_state() {
        auto state = state::make_app_state(core::service::Environment::Prod, dir.path());
        state->session = std::make_shared<session::Session>(
            session::Session::Config{.client = core::auth::AuthClient::make(service.base_url())});
        app.state().manage(state);
    }

    struct Outcome {
        bool taken = false;
        std::vector<InvokeResult> answers;
    };

    // Waits (at most 10 s) for the first answer, then a little for any second one.
    Outcome call(std::string name, Json args = Json::object(), std::string window = "home") {
        InvokeRequest req;
        req.window = req.webview = std::move(window);
        req.url = "velto://localhost/";
        req.command = std::move(name);
        req.args = std::move(args);
        return call(std::move(req));
    }
    Outcome call(InvokeRequest req) {
        auto answers = std::make_shared<std::vector<InvokeResult>>();
        auto mu = std::make_shared<std::mutex>();
        auto first = std::make_shared<std::promise<void>>();
        Outcome out;
        out.taken = invoke_handler(app, std::move(req), [answers, mu, first](InvokeResult r) {
            std::lock_guard lk(*mu);
            answers->push_back(std::move(r));
            if (answers->size() == 1) first->set_value();
        });
        if (out.taken) {
            EXPECT_EQ(first->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::lock_guard lk(*mu);
        out.answers = *answers;
        return out;
    }
    std::string error_of(const Outcome& o) {
        EXPECT_EQ(o.answers.size(), 1u);
        if (o.answers.size() != 1 || o.answers[0]) return "<no error>";
        return o.answers[0].error();
    }
};

TEST_F(Dispatch, TableHoldsTheNinetyEightNamesWithTheirKinds) {
    const auto table = command_table();
    ASSERT_EQ(table.size(), 98u);
    std::size_t sync = 0;
    std::set<std::size_t> lengths;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i) {
            EXPECT_LT(table[i - 1].name, table[i].name);
        }
        sync += table[i].kind == Kind::Sync;
        lengths.insert(table[i].name.size());
        EXPECT_EQ(find_command(table[i].name), &table[i]);
    }
    EXPECT_EQ(sync, 32u);
    for (std::size_t n = 6; n <= 29; ++n) EXPECT_TRUE(lengths.count(n)) << n;
    for (std::size_t n = 30; n <= 33; ++n) EXPECT_FALSE(lengths.count(n)) << n;
    EXPECT_TRUE(lengths.count(34));
    // The manifest's own commands are these 98 and the 21 test commands.
    std::size_t handled = 0;
    for (auto name : config::own_command_names()) {
        const bool test_command = name.starts_with("recorder_test_");
        EXPECT_EQ(find_command(name) != nullptr, !test_command) << name;
        handled += !test_command;
    }
    EXPECT_EQ(handled, 98u);
}

TEST_F(Dispatch, NamesMatchExactlyOrAreNotTaken) {
    manage_state();
    const std::vector<std::string> names = {"",
                                            "statu",
                                            "Status",
                                            "status ",
                                            " status",
                                            "get-settings",
                                            "recorder_test_scan",
                                            "velto_import_set_remove_once_saved_",
                                            std::string(35, 'a'),
                                            "histor"};
    for (const auto& name : names) {
        auto o = call(name);
        EXPECT_FALSE(o.taken) << name;
        EXPECT_TRUE(o.answers.empty()) << name;
    }
    EXPECT_EQ(platform::not_found_text("recorder_test_scan"), "Command recorder_test_scan not found");
    // Same length, shared beginnings, different wrappers.
    EXPECT_NE(find_command("velto_flow_pick"), find_command("velto_flow_link"));
    EXPECT_NE(find_command("api_bridge_close"), find_command("api_bridge_write"));
}

TEST_F(Dispatch, EveryNameIsTakenAndAnsweredExactlyOnce) {
    manage_state();
    for (const auto& entry : command_table()) {
        auto o = call(std::string(entry.name), Json::object());
        EXPECT_TRUE(o.taken) << entry.name;
        EXPECT_EQ(o.answers.size(), 1u) << entry.name;
    }
}

TEST_F(Dispatch, ArgumentErrorsNameTheFirstBadParameter) {
    manage_state();
    struct Case {
        std::string command;
        Json args;
        std::string error;
    };
    const Case cases[] = {
        {"copy_text",
         {{"text", 5}},
         "invalid args `text` for command `copy_text`: invalid type: integer `5`, expected a string"},
        {"answer_quit",
         {{"yes", "true"}},
         "invalid args `yes` for command `answer_quit`: invalid type: string \"true\", expected a boolean"},
        {"answer_crash_report", Json::object(),
         "invalid args `send` for command `answer_crash_report`: command answer_crash_report missing required key "
         "send"},
        {"velto_import_remove", Json::object(),
         "invalid args `id` for command `velto_import_remove`: command velto_import_remove missing required key id"},
        {"velto_import_remove",
         {{"id", "r1"}},
         "invalid args `confirmed` for command `velto_import_remove`: command velto_import_remove missing required key "
         "confirmed"},
        {"cancel_held_sign_in",
         {{"shown", -1}},
         "invalid args `shown` for command `cancel_held_sign_in`: invalid value: integer `-1`, expected u64"},
        {"api_bridge",
         {{"request", Json::array()}},
         "invalid args `request` for command `api_bridge`: invalid length 0, expected struct BridgeRequest with 5 "
         "elements"},
        {"check_email_code", Json::array({1}),
         "invalid args `code` for command `check_email_code`: command check_email_code missing required key code"},
        {"idle_bar",
         {{"action", nullptr}},
         "invalid args `action` for command `idle_bar`: invalid type: null, expected a string"},
        {"ondevice_act",
         {{"act", {{"action", "fly"}}}},
         "invalid args `act` for command `ondevice_act`: unknown variant `fly`, expected one of engine, download, "
         "cancel, delete"},
        {"sign_in",
         {{"provider", nullptr}, {"email", 5}},
         "invalid args `email` for command `sign_in`: invalid type: integer `5`, expected a string"},
        {"start_meeting",
         {{"confirmed", nullptr}, {"question", Json::array({true, false, false, Json::array(), 1})}},
         "invalid args `question` for command `start_meeting`: invalid length 5, expected fewer elements in array"},
        {"start_meeting",
         {{"question", {{"acknowledgeIn", Json::array({5})}}}},
         "invalid args `question` for command `start_meeting`: invalid type: integer `5`, expected a string"},
        {"open_web",
         {{"path", 3}},
         "invalid args `path` for command `open_web`: invalid type: integer `3`, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(call(c.command, c.args)), c.error) << c.command;
}

TEST_F(Dispatch, SignInAnswersItsOutcomeAndRemembersOnlyACallingWindow) {
    manage_state();
    signin::remember_sign_in_window(std::nullopt);
    InvokeRequest req;
    req.window = "velto";
    req.webview = "home-notice";
    req.webview_window = false;
    req.command = "sign_in";
    EXPECT_EQ(error_of(call(req)), "current webview is not a WebviewWindow");
    app.create_window({"home", "velto://localhost/", "velto", true});
    EXPECT_EQ(signin::take_sign_in_window(app), std::nullopt);
    EXPECT_TRUE(service.requests().empty());
    // From the home window: the service offers no sign-in (404), so the start fails and the
    // remembered window is let go again.
    const auto o = call("sign_in", {{"provider", nullptr}});
    ASSERT_EQ(o.answers.size(), 1u);
    ASSERT_TRUE(o.answers[0]);
    EXPECT_EQ(*o.answers[0], Json("failed"));
    EXPECT_EQ(signin::take_sign_in_window(app), std::nullopt);
    EXPECT_EQ(service.requests_to("GET", "/v1/auth/mode").size(), 1u);
}

TEST_F(Dispatch, ABytesPayloadIsRefusedForJsonParameters) {
    manage_state();
    InvokeRequest req;
    req.window = req.webview = "home";
    req.command = "copy_text";
    req.raw = platform::RawBody{"abc", {}};
    EXPECT_EQ(
        error_of(call(req)),
        "invalid args `text` for command `copy_text`: command copy_text expected a value for key text but the IPC "
        "call used a bytes payload");
    // A piece for a body pipe comes as bytes; only the screens window may send one.
    req.command = "api_bridge_write";
    EXPECT_EQ(error_of(call(req)), "refused");
}

TEST_F(Dispatch, AsyncCommandsAnswerFromTheirTask) {
    manage_state();
    // The handler returns before the task has read anything; the answer comes later.
    std::promise<InvokeResult> got;
    InvokeRequest req;
    req.window = req.webview = "home";
    req.command = "check_totp_code";
    req.args = {{"code", 123456}};
    ASSERT_TRUE(invoke_handler(app, req, [&](InvokeResult r) { got.set_value(std::move(r)); }));
    auto f = got.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto r = f.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "invalid args `code` for command `check_totp_code`: invalid type: integer `123456`, expected a string");
}

TEST_F(Dispatch, ACommandThatNeedsTheSharedRecordSaysSoUntilItIsRegistered) {
    EXPECT_EQ(error_of(call("ondevice_view")),
              "state not managed for field `state` on command `ondevice_view`. You must call `.manage()` before using "
              "this command");
    manage_state();
    auto o = call("ondevice_view");
    ASSERT_EQ(o.answers.size(), 1u);
    ASSERT_TRUE(o.answers[0]);
    std::vector<std::string> keys;
    for (auto it = o.answers[0]->begin(); it != o.answers[0]->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "engine", "pcModel", "models"}));
}

TEST_F(Dispatch, OnDeviceActChangesTheSettingsThroughTheDispatcher) {
    manage_state();
    auto o = call("ondevice_act", {{"act", {{"action", "engine"}, {"engine", "pc"}}}});
    ASSERT_EQ(o.answers.size(), 1u);
    ASSERT_TRUE(o.answers[0]) << o.answers[0].error();
    EXPECT_EQ((*o.answers[0])["engine"], "pc");
    EXPECT_EQ(nlohmann::json::parse(test::read_text(dir / "settings.json"))["ondeviceEngine"], "pc");
}

TEST_F(Dispatch, FirstRunCommandsAnswerForNobodySignedIn) {
    manage_state();
    auto profile = call("onboarding_profile");
    ASSERT_EQ(profile.answers.size(), 1u);
    ASSERT_TRUE(profile.answers[0]);
    EXPECT_TRUE(profile.answers[0]->is_null());
    EXPECT_EQ(error_of(call("save_onboarding_answer",
                            {{"owner", "u1"}, {"field", "role"}, {"values", Json::array({"dev"})}})),
              "error.signInFirst");
    EXPECT_EQ(error_of(call("save_account_languages", {{"codes", Json::array({"de"})}, {"ownerId", "u1"}})),
              "error.signInFirst");
    auto dismissed = call("dismiss_first_run");
    ASSERT_EQ(dismissed.answers.size(), 1u);
    EXPECT_TRUE(dismissed.answers[0] && dismissed.answers[0]->is_null());
    auto state = app.state().get<state::AppState>();
    std::lock_guard lk(state->settings->lock);
    EXPECT_TRUE(state->settings->record.firstRunDone);
}

// The page's view of the settings and the answers to settings it cannot take, byte for byte.
TEST_F(Dispatch, SettingsCommandsAnswerAndWriteTheKnownBytes) {
    manage_state();
    auto view = call("get_settings");
    ASSERT_EQ(view.answers.size(), 1u);
    ASSERT_TRUE(view.answers[0]);
    EXPECT_EQ(
        view.answers[0]->dump(),
        R"({"accountLanguage":null,"accountLanguageFor":null,"autostartRegistered":false,"callAutoStart":false,"cleanup":"standard","closeHintShown":false,"firstRunDone":false,"language":null,"launchAtLogin":true,"localScreens":false,"meetingKeys":"Win+Alt+M","meetingLanguage":null,"meetingLanguageFor":null,"meetingMicOnly":false,"microphone":null,"notificationsOn":true,"offerMeetingNotes":true,"openNoteOnStart":false,"pasteLastKeys":"Win+Alt+V","playSounds":true,"shortcut":"Ctrl+Win","speechMode":"local","uiLanguage":null,"voiceEdit":false,"voiceEditCloud":false,"voiceEditCloudAnswered":false,"voiceEditKeys":null,"voiceEditLocal":false,"voiceEditLocalAnswered":false})");

    struct Refused {
        const char* settings;
        const char* error;
    };
    const Refused refused[] = {
        {"[]", "invalid args `settings` for command `set_settings`: invalid type: sequence, expected struct Settings"},
        {"null", "invalid args `settings` for command `set_settings`: invalid type: null, expected struct Settings"},
        {R"({"playSounds": "yes"})",
         "invalid args `settings` for command `set_settings`: invalid type for `playSounds`: string, expected a "
         "boolean"},
        {R"({"voiceEditCloud": 1})",
         "invalid args `settings` for command `set_settings`: voiceEditCloud: invalid type: integer `1`, expected a "
         "boolean"},
        {R"({"cleanup": "Strong", "shortcut": null})",
         "invalid args `settings` for command `set_settings`: `cleanup`: unknown variant `Strong`, expected one of "
         "`raw`, `light`, `standard`, `strong`"},
        {R"({"language": 1})",
         "invalid args `settings` for command `set_settings`: invalid type for `language`: number, expected a string "
         "or null"},
        {R"({"voiceEditLocalFor": ["u1", 2]})",
         "invalid args `settings` for command `set_settings`: invalid type for `voiceEditLocalFor`: number, expected "
         "an array of strings"},
        {R"({"speechMode": "cloud", "consentFor": 7})",
         "invalid args `settings` for command `set_settings`: `speechMode`: unknown variant `cloud`, expected one of "
         "`local`, `server`"},
    };
    for (const auto& r : refused)
        EXPECT_EQ(error_of(call("set_settings", {{"settings", Json::parse(r.settings)}})), r.error) << r.settings;
    EXPECT_EQ(error_of(call("set_settings")),
              "invalid args `settings` for command `set_settings`: command set_settings missing required key settings");
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));

    Json page = *view.answers[0];
    page["microphone"] = "Mïcro \"1\" 😀";
    page["cleanup"] = "light";
    page["language"] = "日本語";
    page["futureKey"] = Json::parse(R"({"b": [1, 2.5], "a": null})");
    page["firstRunDone"] = true;  // kept from the current record whatever the page sends
    auto set = call("set_settings", {{"settings", page}});
    ASSERT_EQ(set.answers.size(), 1u);
    ASSERT_TRUE(set.answers[0]) << set.answers[0].error();
    EXPECT_EQ(test::read_text(dir / "settings.json"), R"json({
  "shortcut": "Ctrl+Win",
  "cleanup": "light",
  "language": "日本語",
  "speechMode": "local",
  "uiLanguage": null,
  "launchAtLogin": true,
  "autostartRegistered": false,
  "playSounds": true,
  "offerMeetingNotes": true,
  "notificationsOn": true,
  "firstRunDone": false,
  "closeHintShown": false,
  "localScreens": false,
  "microphone": "Mïcro \"1\" 😀",
  "meetingLanguage": null,
  "meetingLanguageFor": null,
  "accountLanguage": null,
  "accountLanguageFor": null,
  "voiceEdit": false,
  "voiceEditCloudFor": [],
  "voiceEditCloudAnsweredFor": [],
  "voiceEditLocalFor": [],
  "voiceEditLocalAnsweredFor": [],
  "voiceEditKeys": null,
  "pasteLastKeys": "Win+Alt+V",
  "meetingMicOnly": false,
  "openNoteOnStart": false,
  "callAutoStart": false,
  "meetingKeys": "Win+Alt+M"
})json");
    auto again = call("get_settings");
    ASSERT_EQ(again.answers.size(), 1u);
    ASSERT_TRUE(again.answers[0]);
    EXPECT_EQ(
        again.answers[0]->dump(),
        R"({"accountLanguage":null,"accountLanguageFor":null,"autostartRegistered":false,"callAutoStart":false,"cleanup":"light","closeHintShown":false,"firstRunDone":false,"language":"日本語","launchAtLogin":true,"localScreens":false,"meetingKeys":"Win+Alt+M","meetingLanguage":null,"meetingLanguageFor":null,"meetingMicOnly":false,"microphone":"Mïcro \"1\" 😀","notificationsOn":true,"offerMeetingNotes":true,"openNoteOnStart":false,"pasteLastKeys":"Win+Alt+V","playSounds":true,"shortcut":"Ctrl+Win","speechMode":"local","uiLanguage":null,"voiceEdit":false,"voiceEditCloud":false,"voiceEditCloudAnswered":false,"voiceEditKeys":null,"voiceEditLocal":false,"voiceEditLocalAnswered":false})");
}

TEST(Wrappers, OnlyTheFirstAnswerGoesOut) {
    int n = 0;
    Resolver r([&](InvokeResult) { ++n; });
    EXPECT_TRUE(r.answer(Json(nullptr)));
    EXPECT_FALSE(r.answer(std::unexpected(std::string("late"))));
    EXPECT_EQ(n, 1);
}

TEST(Wrappers, AValueThatCannotBeWrittenIsAnsweredAsAFailure) {
    std::optional<InvokeResult> got;
    Invoke inv{nullptr, {}, std::make_shared<Resolver>([&](InvokeResult r) { got = std::move(r); })};
    finish(inv, Json(std::string("\xff\xfe")));
    ASSERT_TRUE(got);
    ASSERT_FALSE(*got);
    EXPECT_NE(got->error().find("UTF-8"), std::string::npos) << got->error();
}

TEST(Wrappers, TheCallingWindowIsSuppliedOnlyForAWindowsOwnWebview) {
    Invoke inv;
    inv.request.window = "velto";
    inv.request.webview = "your-velto";
    inv.request.webview_window = false;
    Args a(inv);
    EXPECT_EQ(a.window(), "");
    EXPECT_EQ(a.failure(), std::optional<std::string>("current webview is not a WebviewWindow"));
}

}  // namespace
}  // namespace velto::app::commands
