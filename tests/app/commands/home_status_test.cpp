// The status answer, the settings commands, history, clipboard and the small home-page commands,
// against the real application record with a fake outside world.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <chrono>
#include <thread>

#include <chrono>
#include <thread>

#include "app/commands/command_sides.h"
#include "app/commands/history_commands.h"
#include "app/commands/home_commands.h"
#include "app/commands/settings_commands.h"
#include "app/commands/status.h"
#include "app/offline/offline.h"
#include "app/signin/sign_out_ask.h"
#include "app/state/app_state.h"
#include "app/state/uptime.h"
#include "app/windows/home_marks.h"
#include "core/dictation_held/held_takes.h"
#include "core/service/error.h"
#include "core/settings/settings_file.h"
#include "core/shortcuts/shortcut_settings.h"
#include "platform/sim/desktop.h"
#include "tests/support/fake_app.h"
#include "tests/support/temp_dir.h"

namespace velto::app::commands {
namespace {

constexpr const char* kAnn = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kBob = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The outside world as a test sets it up.
struct FakeOutside final : CommandSides {
    MeetingFigures figures;
    bool question = false;
    std::expected<void, std::string> start_with_windows{};
    std::vector<bool> start_with_windows_calls;
    MeetingFigures meeting_figures(state::AppState&, const std::optional<std::string>&) override { return figures; }
    bool voice_edit_question_for(VoiceEditQuestion q, std::string_view) override {
        return question && q == VoiceEditQuestion::Cloud;
    }
    std::optional<std::string> site_link(std::string_view kind, std::string_view language) override {
        if (kind == "help") return "https://example.com/" + std::string(language) + "/help/";
        return std::nullopt;
    }
    std::expected<void, std::string> set_start_with_windows(bool on) override {
        start_with_windows_calls.push_back(on);
        return start_with_windows;
    }
};

class HomeCommands : public ::testing::Test {
protected:
    HomeCommands() {
        state = state::make_app_state(core::service::Environment::Prod, dir.path());
        set_command_sides(fake);
        app::windows::detail::reset_home_marks();
        detail::reset_last_reported_launch();
        core::service::set_network_block_state(0);
        signin::sign_out_ask_flags().question_waiting = false;
    }
    ~HomeCommands() override {
        set_command_sides(nullptr);
        core::service::set_network_block_state(0);
    }
    void sign_in(const char* id = kAnn) {
        ASSERT_EQ(state->session->keep_session({"tok", {id, "ann@velto.test", "Ann"}}, session::CheckGeneration::No, 0,
                                               std::nullopt),
                  session::KeepOutcome::Kept);
    }
    Json status_from(const std::string& window, const std::string& webview = "") {
        return status_json(app_status(app, {window, webview.empty() ? window : webview}, *state));
    }
    core::settings::Settings settings() {
        std::lock_guard lk(state->settings->lock);
        return state->settings->record;
    }
    std::expected<void, std::string> set(const Json& page) {
        auto read = read_page_settings(page);
        if (!read) return std::unexpected("invalid: " + read.error());
        return set_settings(app, *state, std::move(*read));
    }

    test::TempDir dir{"velto-home-commands"};
    test::FakeApp app;
    std::shared_ptr<FakeOutside> fake = std::make_shared<FakeOutside>();
    std::shared_ptr<state::AppState> state;
};

TEST_F(HomeCommands, StatusHasItsSixtyFourKeysInOrderAndEmptyValuesForNobody) {
    const Json s = status_from("home");
    std::vector<std::string> keys;
    for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
    const std::vector<std::string> expected = {"signedIn",
                                               "userId",
                                               "email",
                                               "name",
                                               "shortcut",
                                               "dictationEnabled",
                                               "liveTranscriptEnabled",
                                               "callAutoStartAvailable",
                                               "heldBackLanguages",
                                               "hookActive",
                                               "meetingRecording",
                                               "recordingCannotBeSaved",
                                               "meetingPaused",
                                               "meetingPauseOffered",
                                               "otherAccountRecording",
                                               "veltoRecording",
                                               "meetingConsentPending",
                                               "firstRunKeys",
                                               "networkBlock",
                                               "pendingMeetings",
                                               "uploadingMeetings",
                                               "meetingsAwaitingAgreeIds",
                                               "dictationsAwaitingAgreeIds",
                                               "meetingsSetAside",
                                               "meetingsRoleRefused",
                                               "uploadProblem",
                                               "uploadProblemPlans",
                                               "lastUpload",
                                               "meetingsOnThisPcIds",
                                               "failedTake",
                                               "failedTakeIds",
                                               "failedTakeInMemory",
                                               "offline",
                                               "offlineRetryAtMs",
                                               "offlineDetail",
                                               "hasWebApp",
                                               "weekStart",
                                               "signInWaiting",
                                               "signInHeld",
                                               "signInHeldGen",
                                               "signInNotKept",
                                               "language",
                                               "version",
                                               "voiceEditShortcut",
                                               "voiceEditDefaultKeys",
                                               "pasteLastUnavailable",
                                               "meetingKeyTaken",
                                               "meetingKeyKeys",
                                               "meetingKeyNames",
                                               "voiceEditCloudQuestion",
                                               "voiceEditLocalQuestion",
                                               "crashQuestion",
                                               "quitQuestion",
                                               "yourVeltoPage",
                                               "noticePage",
                                               "openPart",
                                               "signOutQuestion",
                                               "emailCodeOwed",
                                               "emailCodeDestination",
                                               "totpOwed",
                                               "totpSetupOnly",
                                               "deletionRequested",
                                               "signInNotice",
                                               "signInNoticeLink"};
    ASSERT_EQ(keys, expected);
    EXPECT_EQ(s["signedIn"], false);
    EXPECT_TRUE(s["userId"].is_null() && s["email"].is_null() && s["name"].is_null() && s["weekStart"].is_null());
    EXPECT_EQ(s["shortcut"], "Ctrl+Win");
    EXPECT_EQ(s["heldBackLanguages"], Json::array({"ar", "he", "fa", "ur"}));
    EXPECT_EQ(s["pendingMeetings"], 0);
    EXPECT_EQ(s["meetingsOnThisPcIds"], Json::array());
    EXPECT_EQ(s["hasWebApp"], true);
    EXPECT_EQ(s["language"], "en");
    // Keys as the person reads them in the language.
    EXPECT_EQ(s["voiceEditShortcut"], "Ctrl+Win+Shift");
    EXPECT_EQ(s["voiceEditDefaultKeys"], "Ctrl + Windows key + Shift");
    EXPECT_EQ(s["meetingKeyKeys"], "Windows key + Alt + M");
    EXPECT_EQ(s["meetingKeyNames"].dump(),
              R"({"Ctrl+Alt+Shift+M":"Ctrl + Alt + Shift + M","Off":"Off","Win+Alt+M":"Windows key + Alt + M"})");
    EXPECT_EQ(s["noticePage"], true);
    EXPECT_FALSE(s["voiceEditCloudQuestion"].get<bool>());
}

TEST_F(HomeCommands, OneShotValuesGoOnlyToTheHomeWindowAndOnlyOnceAndThePartUntilItIsDone) {
    // The uptime clock starts at its first reading: past 1 ms, a stamp of 1 is not ahead of it.
    (void)state::uptime_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    windows::stamp_meeting_consent(state::uptime_ms() > 29'000 ? state::uptime_ms() - 29'000 : 1);
    windows::request_home_part(windows::HomePart::Meetings);
    signin::raise_sign_out_question(signin::WebMark::None);

    const Json other = status_from("indicator");
    EXPECT_EQ(other["meetingConsentPending"], false);
    EXPECT_TRUE(other["openPart"].is_null());
    EXPECT_EQ(other["signOutQuestion"], false);
    EXPECT_EQ(other["noticePage"], false) << "home only: false for others";

    const Json first = status_from("velto", "home-notice");
    EXPECT_EQ(first["meetingConsentPending"], true);
    EXPECT_EQ(first["openPart"], "meetings");
    EXPECT_EQ(first["signOutQuestion"], true);
    EXPECT_EQ(first["noticePage"], false) << "a part was asked for";

    const Json second = status_from("home");
    EXPECT_EQ(second["meetingConsentPending"], false);
    EXPECT_EQ(second["signOutQuestion"], false);
    // The part stands until the page is done with it: a page that loads again (its window
    // reloaded) is the same part, never the whole home without a way back.
    EXPECT_EQ(second["openPart"], "meetings");
    windows::clear_page_requested();
    const Json done = status_from("home");
    EXPECT_TRUE(done["openPart"].is_null());
    EXPECT_EQ(done["noticePage"], true);

    // Too old: false, and still taken.
    EXPECT_FALSE(windows::take_meeting_consent(31'000 + 10));
    windows::stamp_meeting_consent(10);
    EXPECT_FALSE(windows::take_meeting_consent(30'011));
    EXPECT_FALSE(windows::take_meeting_consent(20));
    windows::stamp_meeting_consent(10);
    EXPECT_TRUE(windows::take_meeting_consent(30'010));
}

TEST_F(HomeCommands, StatusReadsTheCallerSettingsAndTheOutsideWorld) {
    sign_in();
    {
        std::lock_guard lk(state->settings->lock);
        state->settings->record.meetingKeys = " ctrl + alt + shift + m ";
        state->settings->record.uiLanguage = "ar";
        state->settings->record.shortcut = "Ctrl+Nothing";
    }
    state->kept_take.with([](auto& t) { t = state::KeptTake{kAnn, {}}; });
    // Takes held on disk until processing is agreed to, Ann's and Bob's.
    const auto held = core::dictation_held::held_folder(dir.path());
    test::write_text(core::dictation_held::person_folder(held, kAnn) / "20-900.velto-audio", "sealed");
    test::write_text(core::dictation_held::person_folder(held, kAnn) / "10-1500.velto-audio", "sealed");
    test::write_text(core::dictation_held::person_folder(held, kBob) / "5-700.velto-audio", "sealed");
    // Failed takes kept for another try beside them.
    test::write_text(core::dictation_held::person_folder(held, kAnn) / "30-1200.velto-retry", "sealed");
    test::write_text(core::dictation_held::person_folder(held, kBob) / "6-700.velto-retry", "sealed");
    fake->figures.pending = 2;
    fake->figures.on_this_pc_ids = {"r2", "r1", "r2"};
    fake->figures.last_upload_id = "r9";
    fake->question = true;
    core::service::set_network_block_state(3);
    offline::record().mark_unreachable(kAnn, "the server does not answer");

    const Json s = status_from("indicator", "your-velto");
    EXPECT_EQ(s["signedIn"], true);
    EXPECT_EQ(s["userId"], kAnn);
    EXPECT_EQ(s["email"], "ann@velto.test");
    EXPECT_EQ(s["yourVeltoPage"], true);
    EXPECT_EQ(s["meetingKeyKeys"], "Ctrl + Alt + Shift + M");
    EXPECT_EQ(s["language"], "en") << "a held-back language";
    EXPECT_EQ(s["voiceEditDefaultKeys"], status_from("home")["voiceEditDefaultKeys"]);
    EXPECT_EQ(s["failedTake"], true);
    EXPECT_EQ(s["failedTakeInMemory"], true);
    EXPECT_EQ(s["failedTakeIds"], Json::array({"30-1200"}));
    EXPECT_EQ(s["dictationsAwaitingAgreeIds"], Json::array({"10-1500", "20-900"})) << "Ann's, oldest first";
    EXPECT_EQ(s["pendingMeetings"], 2);
    EXPECT_EQ(s["meetingsOnThisPcIds"], Json::array({"r1", "r2", "r2"})) << "sorted, repeats kept";
    EXPECT_EQ(s["lastUpload"]["note"], "r9");
    EXPECT_EQ(s["voiceEditCloudQuestion"], true);
    EXPECT_EQ(s["voiceEditLocalQuestion"], false);
    EXPECT_EQ(s["networkBlock"], "refused");
    EXPECT_EQ(s["offline"], true);
    EXPECT_EQ(s["offlineDetail"], "the server does not answer");
    EXPECT_EQ(network_block_name(7), std::nullopt);

    // Answered (or turned on): no question.
    {
        std::lock_guard lk(state->settings->lock);
        state->settings->record.voiceEditCloudAnsweredFor = {kAnn};
    }
    EXPECT_EQ(status_from("home")["voiceEditCloudQuestion"], false);
    // The take of another person is not this person's.
    state->kept_take.with([](auto& t) { t = state::KeptTake{kBob, {}}; });
    EXPECT_EQ(status_from("home")["failedTake"], true) << "Ann's take on disk";
    std::filesystem::remove(core::dictation_held::person_folder(held, kAnn) / "30-1200.velto-retry");
    EXPECT_EQ(status_from("home")["failedTake"], false);
    offline::record().with([](offline::OfflineState& o) { offline::reset(o); });
}

TEST_F(HomeCommands, GetSettingsShowsOnlyThePersonsAnswersInByteOrder) {
    Json nobody = *get_settings(*state);
    EXPECT_FALSE(nobody.contains("consentFor"));
    EXPECT_EQ(nobody["voiceEditCloud"], false);
    EXPECT_FALSE(nobody.contains("voiceEditCloudFor"));

    sign_in();
    {
        std::lock_guard lk(state->settings->lock);
        state->settings->record.voiceEditCloudFor = {kBob, kAnn};
        state->settings->record.voiceEditLocalAnsweredFor = {kBob};
        state->settings->record.extra["voiceEditLocal"] = true;  // a stray stored side key
    }
    const Json view = *get_settings(*state);
    EXPECT_EQ(view["consentFor"], kAnn);
    EXPECT_EQ(view["voiceEditCloud"], true);
    EXPECT_EQ(view["voiceEditLocal"], false);
    EXPECT_EQ(view["voiceEditLocalAnswered"], false);
    std::vector<std::string> keys;
    for (auto it = view.begin(); it != view.end(); ++it) keys.push_back(it.key());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    for (const auto* list : {"voiceEditCloudFor", "voiceEditLocalAnsweredFor", "meetingQuestionOffFor"})
        EXPECT_FALSE(view.contains(list)) << list;
}

TEST_F(HomeCommands, ARoundTripKeepsUnknownAndManagedKeysAndTheAnswerRule) {
    sign_in();
    test::write_text(dir / "settings.json", R"({"firstRunDone": true, "voiceEditCloudAnsweredFor": [")" +
                                                std::string(kAnn) +
                                                R"("], "ondeviceEngine": "pc", "futureKey": {"a": 1}})");
    {
        std::lock_guard lk(state->settings->lock);
        state->settings->record = core::settings::load(dir / "settings.json").first;
    }
    Json page = *get_settings(*state);
    page["playSounds"] = false;
    page["meetingKeys"] = "win + alt + m";
    page["firstRunDone"] = false;       // managed elsewhere: ignored
    page["futureKey"] = "overwritten";  // unknown: kept from the file
    page["voiceEditCloud"] = true;
    page["voiceEditCloudAnswered"] = false;  // an answer is never taken back
    ASSERT_TRUE(set(page)) << "";

    const auto after = settings();
    EXPECT_FALSE(after.playSounds);
    EXPECT_TRUE(after.firstRunDone);
    EXPECT_EQ(after.meetingKeys, "Win+Alt+M");
    EXPECT_EQ(after.voiceEditCloudFor, std::vector<std::string>{kAnn});
    EXPECT_EQ(after.voiceEditCloudAnsweredFor, std::vector<std::string>{kAnn});
    const auto file = nlohmann::json::parse(test::read_text(dir / "settings.json"));
    EXPECT_EQ(file["futureKey"], nlohmann::json({{"a", 1}}));
    EXPECT_EQ(file["ondeviceEngine"], "pc");
    EXPECT_FALSE(file.contains("consentFor"));
    EXPECT_FALSE(file.contains("voiceEditCloud"));

    // Answers sent for someone else are dropped; the shared keys still change.
    page["consentFor"] = kBob;
    page["voiceEditCloud"] = false;
    page["playSounds"] = true;
    ASSERT_TRUE(set(page));
    EXPECT_TRUE(settings().playSounds);
    EXPECT_EQ(settings().voiceEditCloudFor, std::vector<std::string>{kAnn});
    // consentFor that is no text counts as absent, no error.
    page["consentFor"] = 5;
    EXPECT_TRUE(set(page));
}

TEST_F(HomeCommands, ASavedShortcutReachesTheKeyWatch) {
    using core::shortcuts::ShortcutEvent;
    auto& keys = *state->dictation_keys;
    const auto t0 = core::shortcuts::ShortcutMatcher::Time{} + std::chrono::hours(1);
    Json page = *get_settings(*state);
    // Changing only the microphone leaves the matcher as it is.
    page["microphone"] = "USB microphone";
    ASSERT_TRUE(set(page));
    EXPECT_EQ(keys.matcher.keys(), core::shortcuts::default_keys());
    EXPECT_EQ(state->dictation_tx->try_recv(), std::nullopt);

    // A take the old keys hold open is cancelled once; the new keys are the matcher's, and Ctrl, still
    // down, must be let go before they fire.
    ASSERT_EQ(keys.matcher.key(0, core::shortcuts::KeyDirection::Down, t0), std::nullopt);
    ASSERT_EQ(keys.matcher.key(6, core::shortcuts::KeyDirection::Down, t0), ShortcutEvent::Pressed);
    page["shortcut"] = "Ctrl+Shift";
    page["microphone"] = nullptr;
    ASSERT_TRUE(set(page));
    EXPECT_EQ(keys.matcher.keys(), core::shortcuts::dictation_keys("Ctrl+Shift"));
    EXPECT_EQ(state->dictation_tx->try_recv(), ShortcutEvent::Cancelled);
    EXPECT_EQ(state->dictation_tx->try_recv(), std::nullopt);
    EXPECT_EQ(keys.matcher.state(), core::shortcuts::ShortcutMatcher::State::Blocked);
}

TEST_F(HomeCommands, BadSettingsChangeNothing) {
    [[maybe_unused]] const auto before = settings();
    auto flag = read_page_settings(Json{{"voiceEditLocal", "yes"}});
    ASSERT_FALSE(flag);
    EXPECT_EQ(flag.error(), "voiceEditLocal: invalid type: string \"yes\", expected a boolean");
    EXPECT_FALSE(read_page_settings(Json::array()));
    EXPECT_FALSE(read_page_settings(Json{{"playSounds", "loud"}}));
    // A clash of shortcuts is a text key.
    EXPECT_EQ(set(Json{{"voiceEdit", true}, {"shortcut", "Ctrl+Win"}, {"voiceEditKeys", "Ctrl+Win"}}).error(),
              "shortcut.conflictVoiceEdit");
#ifndef _WIN32
    // A file that could not be read is not written over; the record in memory stays. (The file is
    // made unreadable through its permission bits, which Windows does not have.)
    test::write_text(dir / "settings.json", "{}");
    core::settings::remember_unreadable(dir / "settings.json");
    ::chmod((dir / "settings.json").c_str(), 0);
    auto refused = set(Json{{"playSounds", false}});
    ::chmod((dir / "settings.json").c_str(), 0600);
    if (::geteuid() != 0) {
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), core::settings::kNotWrittenOver);
        EXPECT_EQ(settings().playSounds, before.playSounds);
    }
#endif
}

TEST_F(HomeCommands, ARefusedStartWithWindowsGoesBackAndIsNotRetriedByTheSameView) {
    {
        std::lock_guard lk(state->settings->lock);
        state->settings->record.launchAtLogin = false;
    }
    Json page = *get_settings(*state);
    page["launchAtLogin"] = true;
    fake->start_with_windows = std::unexpected(std::string("access denied"));
    EXPECT_EQ(set(page).error(), "autostart.failed");
    EXPECT_FALSE(settings().launchAtLogin);
    EXPECT_EQ(nlohmann::json::parse(test::read_text(dir / "settings.json"))["launchAtLogin"], false);
    // The page still sends true: that is the value it was last told, so nothing changes.
    fake->start_with_windows = {};
    EXPECT_TRUE(set(page));
    EXPECT_FALSE(settings().launchAtLogin);
    EXPECT_EQ(fake->start_with_windows_calls, std::vector<bool>{true});
}

TEST_F(HomeCommands, HistoryIsListedClearedAndAnnounced) {
    app.create_window({"home", "velto://localhost/", "velto", true});
    app.create_window({"indicator", "velto://localhost/i", "", false});
    const std::vector<core::history::HistoryItem> items = {{20, "b", 700, "notepad.exe", 31}, {10, "a", 500, {}, {}}};
    EXPECT_EQ(history_answer(items).dump(),
              R"([{"at_ms":20,"text":"b","duration_ms":700,"target_app":"notepad.exe","transcribe_ms":31},)"
              R"({"at_ms":10,"text":"a","duration_ms":500}])");
    EXPECT_EQ(history_answer(history_snapshot(*state)).dump(), "[]");
    ASSERT_TRUE(clear_history(app, *state));
    EXPECT_EQ(app.emitted, (std::vector<std::string>{"home:history-changed", "indicator:history-changed"}));
}

TEST_F(HomeCommands, CopyTextWritesTheClipboardPlainly) {
    platform::sim::SimDesktop desktop;
    desktop.set_clipboard_text(0, "before");
    ASSERT_TRUE(copy_text(desktop, "héllo\nworld"));
    EXPECT_EQ(desktop.clipboard_text(), "héllo\r\nworld");
    desktop.hold_clipboard_open(platform::sim::ClipboardHold::HeldOpen);
    auto held = copy_text(desktop, "x");
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), "another program keeps the clipboard open");
}

TEST_F(HomeCommands, SmallCommandsActOnlyOnWhatTheyOwn) {
    app.create_window({"home", "velto://localhost/", "velto", true});
    EXPECT_EQ(open_meetings_folder(app, *state).error(), "signed out");
    sign_in();
    // Another account's take stays; the person's own goes.
    state->kept_take.with([](auto& t) { t = state::KeptTake{kBob, {}}; });
    discard_dictation(app, *state);
    EXPECT_EQ(state->kept_take.copy()->person_id, kBob);
    state->kept_take.with([](auto& t) { t = state::KeptTake{kAnn, {}}; });
    app.emitted.clear();
    discard_dictation(app, *state);
    EXPECT_FALSE(state->kept_take.copy().has_value());
    EXPECT_EQ(app.emitted, std::vector<std::string>{"home:pending-changed"});
    ASSERT_TRUE(open_meetings_folder(app, *state));
    EXPECT_TRUE(std::filesystem::is_directory(state->meetings_pending_folder / core::meeting::owner_folder_name(kAnn)));
    open_mic_settings(app);
    // Only known kinds open, and the kind never becomes part of an address.
    open_legal(app, *state, "../../etc/passwd");
    open_legal(app, *state, "help");
    EXPECT_EQ(app.opened, (std::vector<std::string>{
                              (state->meetings_pending_folder / core::meeting::owner_folder_name(kAnn)).string(),
                              "ms-settings:privacy-microphone", "https://example.com/en/help/"}));
}

}  // namespace
}  // namespace velto::app::commands
