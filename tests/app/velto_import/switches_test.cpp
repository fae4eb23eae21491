// The import's switch commands against a scripted service: the window and the switch checked
// first, the account's two preferences read and saved, the remove question asked first while
// recordings wait, the off-pending flags while a save of false runs, and the known workspace.
#include "app/velto_import/switches.h"

#include "tests/app/velto_import/import_rig.h"
#include "tests/support/log_capture.h"

namespace velto::test::switches_test {
namespace {

using namespace import_rig;
namespace vim = app::velto_import;

// Every test here builds its argument with call() and reads passes to learn whether a command
// started an import pass. The callback only counts, so no real pass runs.
class ImportSwitches : public ImportRig {
protected:
    // import_on is read when call() runs, so a test that flips it must build a new call
    // afterwards. The callback holds this and must not be kept beyond the fixture's life.
    vim::SwitchCall call(std::string_view webview = "home") {
        return {webview, import_on, [this] { ++passes; }};
    }
    // Only the owner and the name differ between entries, because these tests turn on whose
    // recordings wait.
    vi::Waiting waiting_of(const std::string& owner, const std::string& name) {
        return {owner, kRecorder, "RECORD", name, 10, std::string(64, 'a'), 60, 0};
    }
    bool import_on = true;
    int passes = 0;
};

TEST_F(ImportSwitches, OtherWindowsAreRefusedBeforeAnythingElse) {
    // An empty window name is refused like a wrong one.
    for (const auto webview : {"velto", "home-notice", "indicator", ""}) {
        EXPECT_EQ(vim::velto_import_automatic(*state, call(webview)).error(), "not from this window");
        EXPECT_EQ(vim::velto_import_set_automatic(*state, call(webview), true).error(), "not from this window");
        EXPECT_EQ(vim::velto_import_set_remove_once_saved(*state, call(webview), true, true).error(),
                  "not from this window");
    }
    // This count has to come before the accepted call below, which reads the preferences and so
    // does send requests.
    EXPECT_TRUE(service.requests().empty());
    // The same state and switch with an accepted window give an answer, so the refusals above come
    // from the window's name alone.
    EXPECT_TRUE(vim::velto_import_automatic(*state, call("your-velto")));
}

TEST_F(ImportSwitches, ImportOffOrSignedOutHidesTheSwitchesAndRefusesTheSaves) {
    // The two switches are null rather than false: their values are not told, which differs from
    // being off.
    const nlohmann::ordered_json hidden = {{"shown", false},
                                           {"on", nullptr},
                                           {"removeOnceSaved", nullptr},
                                           {"removeWaiting", 0},
                                           {"removeAnswered", false}};
    import_on = false;
    EXPECT_EQ(*vim::velto_import_automatic(*state, call()), hidden);
    EXPECT_EQ(vim::velto_import_set_automatic(*state, call(), true).error(), "not available");
    // With import off, even switching removal off is refused.
    EXPECT_EQ(vim::velto_import_set_remove_once_saved(*state, call(), false, false).error(), "not available");
    import_on = true;
    (void)state->session->end_locally();
    // The read looks the same for import off and for signed out; only the errors of the saves tell
    // the two apart.
    EXPECT_EQ(*vim::velto_import_automatic(*state, call()), hidden);
    EXPECT_EQ(vim::velto_import_set_automatic(*state, call(), true).error(), "signed out");
    EXPECT_EQ(vim::velto_import_set_remove_once_saved(*state, call(), true, true).error(), "signed out");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ImportSwitches, TheReadGivesTheAccountsSwitchesTheWaitingCountAndTheAnswer) {
    // Two of the three entries belong to kAnn, so removeWaiting is 2 in each answer below.
    write_waiting({waiting_of(kAnn, "a.opus"), waiting_of("someone-else", "b.opus"), waiting_of(kAnn, "c.opus")});
    // Neither preference set: automatic import on, and remove once saved shown on.
    auto answer = vim::velto_import_automatic(*state, call());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(),
              R"({"shown":true,"on":true,"removeOnceSaved":true,"removeWaiting":2,"removeAnswered":false})");
    // One answer takes two GETs, one for each switch.
    EXPECT_EQ(requests_to("GET", "/v1/me/preferences"), 2u);
    prefs = {{"veltoAutoImport", false}, {"veltoRemoveOnceSaved", false}};
    // The answer to the remove question is a flag file in the import's folder, not an account
    // preference. The write returns something true on failure, hence ASSERT_FALSE.
    ASSERT_FALSE(vi::write_json_flag(core::store::real_file_ops(), folder() / "leaving-answered.json", true));
    EXPECT_EQ(vim::velto_import_automatic(*state, call())->dump(),
              R"({"shown":true,"on":false,"removeOnceSaved":false,"removeWaiting":2,"removeAnswered":true})");
    LogCapture log;
    // A failed read turns both switches null but keeps shown true. The count and the answer come
    // from local files, so they stay 2 and true.
    prefs_failing = true;
    EXPECT_EQ(vim::velto_import_automatic(*state, call())->dump(),
              R"({"shown":true,"on":null,"removeOnceSaved":null,"removeWaiting":2,"removeAnswered":true})");
    EXPECT_TRUE(log.contains("velto import: the automatic import switch was not read ("));
    EXPECT_TRUE(log.contains("velto import: the remove-once-saved switch was not read ("));
}

TEST_F(ImportSwitches, SavingAutomaticImportAnswersTheValueInForceAndStartsAPassWhenOn) {
    EXPECT_EQ(vim::velto_import_set_automatic(*state, call(), true), true);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(prefs["veltoAutoImport"], true);
    const auto sent = service.requests_to("PATCH", "/v1/me/preferences");
    ASSERT_EQ(sent.size(), 1u);
    // The body names only the switch being changed, so the other preference is not sent along.
    EXPECT_EQ(sent[0].body, R"({"veltoAutoImport":true})");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");

    // Switching off holds the copy pass back while the request runs, and starts no pass.
    bool pending_seen = false;
    // The handler runs while the save waits for its response, the one moment the test can see the
    // flag set.
    service.on("PATCH", "/v1/me/preferences", [&](const RecordedRequest&) {
        pending_seen = vim::auto_import_off_pending().load();
        return ScriptedResponse::json(200, "{}");
    });
    EXPECT_EQ(vim::velto_import_set_automatic(*state, call(), false), false);  // no member: the sent value
    EXPECT_TRUE(pending_seen);
    EXPECT_FALSE(vim::auto_import_off_pending().load());
    EXPECT_EQ(passes, 1);
    // The account says on although off was sent: on is in force, and a pass starts.
    service.on("PATCH", "/v1/me/preferences", ScriptedResponse::json(200, R"({"veltoAutoImport":true})"));
    EXPECT_EQ(vim::velto_import_set_automatic(*state, call(), false), true);
    // One pass from the first save, none from the accepted off, one from the on that the account
    // answered: 2.
    EXPECT_EQ(passes, 2);
    LogCapture log;
    service.on("PATCH", "/v1/me/preferences", ScriptedResponse{503, "{}"});
    EXPECT_EQ(vim::velto_import_set_automatic(*state, call(), false).error(), "not saved");
    // The flag must drop on the failing path too, or it would go on holding the copy pass back.
    EXPECT_FALSE(vim::auto_import_off_pending().load());
    EXPECT_TRUE(log.contains("velto import: the automatic import switch was not saved ("));
}

TEST_F(ImportSwitches, RemoveOnceSavedAsksFirstWhileRecordingsWaitAndKeepsTheAnswer) {
    write_waiting({waiting_of(kAnn, "a.opus")});
    // Confirmed is false and one recording of kAnn waits, so the command stops before any request
    // and records no answer.
    EXPECT_EQ(vim::velto_import_set_remove_once_saved(*state, call(), true, false).error(), "ask first");
    EXPECT_EQ(requests_to("PATCH", "/v1/me/preferences"), 0u);
    EXPECT_FALSE(answered());
    EXPECT_EQ(vim::velto_import_set_remove_once_saved(*state, call(), true, true), true);
    EXPECT_EQ(service.requests_to("PATCH", "/v1/me/preferences")[0].body, R"({"veltoRemoveOnceSaved":true})");
    EXPECT_TRUE(answered());
    // The count of 1 also shows that the refused attempt above started no pass.
    EXPECT_EQ(passes, 1);
    // Nothing waits: on goes out whatever confirmed says.
    write_waiting({waiting_of("someone-else", "a.opus")});
    EXPECT_EQ(vim::velto_import_set_remove_once_saved(*state, call(), true, false), true);
    EXPECT_EQ(passes, 2);
}

TEST_F(ImportSwitches, SwitchingRemoveOffForgetsTheAnswerFirstEvenWhenTheSaveFails) {
    // The answer is set beforehand so that its removal can be seen.
    ASSERT_FALSE(vi::write_json_flag(core::store::real_file_ops(), folder() / "leaving-answered.json", true));
    bool pending_seen = false;
    // It starts true, and pending_seen false, so the test fails if the handler never runs.
    bool answer_kept_during = true;
    service.on("PATCH", "/v1/me/preferences", [&](const RecordedRequest&) {
        pending_seen = vim::remove_off_pending().load();
        answer_kept_during = answered();
        return ScriptedResponse{503, "{}"};
    });
    LogCapture log;
    EXPECT_EQ(vim::velto_import_set_remove_once_saved(*state, call(), false, false).error(), "not saved");
    EXPECT_TRUE(pending_seen);
    EXPECT_FALSE(answer_kept_during);
    // The failed save does not bring the answer back.
    EXPECT_FALSE(answered());
    EXPECT_FALSE(vim::remove_off_pending().load());
    EXPECT_TRUE(log.contains("velto import: the remove-once-saved switch was not saved ("));
    EXPECT_EQ(passes, 0);
}

TEST_F(ImportSwitches, TheKnownWorkspaceIsSentOnlyForItsPersonAndOnlyInAPlainForm) {
    const auto workspace_sent = [&] {
        // Earlier requests are cleared so that at(0) is the PATCH of this very call; at() throws
        // if none was sent.
        service.clear_requests();
        EXPECT_TRUE(vim::velto_import_set_automatic(*state, call(), true));
        return service.requests_to("PATCH", "/v1/me/preferences").at(0).header("x-mirt-workspace-id");
    };
    // A workspace learned for another person is neither known for kAnn nor sent with kAnn's save.
    vim::learn_known_workspace("someone-else", "ws-1");
    EXPECT_EQ(vim::known_workspace(kAnn), std::nullopt);
    EXPECT_EQ(workspace_sent(), std::nullopt);
    vim::learn_known_workspace(kAnn, "ws-1");
    EXPECT_EQ(workspace_sent(), "ws-1");
    // A carriage return and line feed end a header line in HTTP, so this value is not taken. The
    // earlier ws-1 does not stay in its place either: nothing is known and no header goes out.
    vim::learn_known_workspace(kAnn, "ws-1\r\nx-evil: 1");
    EXPECT_EQ(vim::known_workspace(kAnn), std::nullopt);
    EXPECT_EQ(workspace_sent(), std::nullopt);
    // What was learned is not held in the fixture, so the test ends by replacing it with no person
    // and no workspace.
    vim::learn_known_workspace("", std::nullopt);
}

}  // namespace
}  // namespace velto::test::switches_test
