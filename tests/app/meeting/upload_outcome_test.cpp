/*
 * Settles uploads that ended in different ways and checks three results: where the recording's
 * files end up, what note or problem is stored, and what the person is shown. The fixture signs in
 * with the token "tok", points a Starter at two recording fakes and passes a record, its audio and
 * an outcome to settle_outcome. The audio comes either from the owner's folder or from
 * state->saving, and the two sources are settled differently. TellUi writes its calls into one
 * list, so tests compare their order as well as their content. The upload lists outlive a test and
 * must be reset, because an earlier problem can silence a later notice.
 */
#include "app/meeting/upload_outcome.h"

#include <gtest/gtest.h>

#include <map>

#include "app/dictation/take_ui.h"
#include "core/meeting/file_moves.h"
#include "core/meeting/lists.h"
#include "core/meeting/removals.h"
#include "platform/sim/pc_state.h"
#include "speech/meeting/finish.h"
#include "tests/app/signin/signin_fixture.h"
#include "tests/support/log_capture.h"

namespace velto::app::meeting::upload_outcome_test {
namespace {

namespace fs = std::filesystem;
namespace cm = core::meeting;
using core::service::ApiError;
using errors::MeetingError;
using signin::test_support::kUserId;

// What settling shows and tells, in order; texts are the keys, but for the few a test gives.
struct TellUi final : MeetingUi {
    std::vector<std::string> seen;
    // std::less<> lets text() search with a string_view without building a std::string first.
    std::map<std::string, std::string, std::less<>> texts;
    void show_indicator(ui::IndicatorState s) override {
        seen.push_back("pill " + std::string(ui::phase_name(s.phase)) + " " + s.message);
    }
    void show_notice(std::string_view key) override { seen.push_back("pill notice " + std::string(key)); }
    // The colon separates the two ways to notify: a bare key is logged as "notify key", a finished
    // text as "notify: text".
    void notify_key(std::string_view key) override { seen.push_back("notify " + std::string(key)); }
    void notify(std::string text) override { seen.push_back("notify: " + text); }
    // A key with no entry comes back unchanged, so most expectations can be written in keys, such
    // as "notify: meeting.failed meeting.keptOnPc".
    std::string text(std::string_view key) override {
        auto it = texts.find(key);
        return it == texts.end() ? std::string(key) : it->second;
    }
    void emit(std::string_view event) override { seen.push_back("emit " + std::string(event)); }
    void refresh_tray() override { seen.push_back("tray"); }
    void show_home() override { seen.push_back("home"); }
    void tell_recordings_changed() override { seen.push_back("recordings changed"); }
};

// Keeps the tokens whose session was to be checked and does nothing more, so a test can count the
// requests.
struct ChecksUi final : dictation::TakeUi {
    std::vector<std::string> checked;
    void check_session(std::string token) override { checked.push_back(token); }
};

MeetingError api(ApiError e) { return MeetingError::api(std::move(e)); }

class UploadOutcomeTest : public signin::test_support::SignInFlowTest {
protected:
    // The starter holds plain pointers to ui and checks. Both are declared before it, so they are
    // destroyed after it.
    UploadOutcomeTest() {
        starter.state = state;
        starter.live = &ui;
        starter.ui = &checks;
        starter.sealer = &sealer;
        // The default owner in record() has this same folder, so files written by on_disk lie
        // where that owner's recordings are kept.
        folder = state->meetings_pending_folder / cm::owner_folder_name(kUserId);
        fs::create_directories(folder);
        cm::reset_lists_for_tests();
        cm::reset_removals_for_tests();
        // The same token that settle() passes on, so outcomes are settled for the session that is
        // signed in.
        sign_in_directly("tok");
    }
    ~UploadOutcomeTest() override { cm::reset_lists_for_tests(); }

    static cm::PendingMeeting record(std::string id, std::optional<std::string> owner = std::string(kUserId)) {
        return {.title = "Standup", .client_recording_id = std::move(id), .owner_sub = std::move(owner)};
    }
    // A recording on disk (its record too unless told).
    AudioSource on_disk(const cm::PendingMeeting& r, bool with_record = true) {
        // Plain text is enough here, because the tests look at where the file ends up and not at
        // what is in it.
        test::write_text(folder / (r.client_recording_id + ".velto-audio"), "audio");
        if (with_record) {
            EXPECT_TRUE(cm::write_record(r, folder).has_value());
        }
        return folder / (r.client_recording_id + ".velto-audio");
    }
    // The same audio goes into the saving list and back to the caller, so saving() is at least 1
    // before settling and a 0 afterwards proves the entry was taken out.
    AudioSource held(const cm::PendingMeeting& r) {
        auto wav = speech::meeting::wrap_wav(std::string(64'000, '\x01'));
        state->saving.with([&](auto& list) { list.push_back({r, wav}); });
        return wav;
    }
    // By default the outcome belongs to a background upload of a complete recording. Pass report
    // for a person who is waiting, and whole = false for a recording uploaded with silence in it.
    void settle(const cm::PendingMeeting& r, const AudioSource& audio, UploadResult outcome, bool report = false,
                bool whole = true) {
        settle_outcome(starter, r, audio, "tok", outcome, report, whole);
    }
    bool in(const fs::path& f, const std::string& name) const { return fs::exists(f / name); }
    std::size_t saving() { return state->saving.copy().size(); }

    TellUi ui;
    ChecksUi checks;
    Starter starter;
    fs::path folder;
};

// Each block uses its own recording id, so files left in the folders by one block cannot satisfy
// the checks of another.
TEST_F(UploadOutcomeTest, FilesFollowTheClassOnDiskAndInMemory) {
    const fs::path failed = folder / cm::kFailedFolder;
    const UploadResult up = std::string("rec-1");
    // The two failures differ in what may follow: a 500 keeps the recording for another try, while
    // a 400 with "recording_trashed" ends in the failed folder.
    const UploadResult retry = std::unexpected(api(ApiError::http_status(500)));
    const UploadResult refused = std::unexpected(api(ApiError::http_status(400, "recording_trashed")));

    // Uploaded, whole: the files go, the tail is kept aside, the note of the upload is kept.
    auto a = record("a");
    test::write_text(folder / "a.tail", "never read");
    settle(a, on_disk(a), up);
    EXPECT_FALSE(in(folder, "a.velto-audio"));
    EXPECT_FALSE(in(folder, "a.json"));
    EXPECT_TRUE(in(failed, "a.tail"));
    // The success notice appears although report is false. The list is compared whole, so the
    // order counts too: the notice first, the tray last.
    EXPECT_EQ(ui.seen, (std::vector<std::string>{"pill notice meeting.uploaded", "recordings changed",
                                                 "emit pending-changed", "tray"}));
    ASSERT_TRUE(cm::stored_upload_note().has_value());
    // The note holds the id returned by the upload, "rec-1", not the client's own id "a".
    EXPECT_EQ(cm::stored_upload_note()->text, "rec-1");

    auto b = record("b");
    settle(b, held(b), up);
    EXPECT_EQ(saving(), 0u);

    // Uploaded with silence: set aside in "failed" from disk; dropped like any upload from memory.
    auto c = record("c");
    settle(c, on_disk(c), up, false, false);
    EXPECT_TRUE(in(failed, "c.velto-audio"));
    auto d = record("d");
    settle(d, held(d), up, false, false);
    EXPECT_EQ(saving(), 0u);
    // Nothing was on disk for d, and settling must not write it there just to set it aside.
    EXPECT_FALSE(in(failed, "d.velto-audio"));

    // Kept for a later try: a file without a record gets one; memory is written into its folder.
    auto e = record("e");
    settle(e, on_disk(e, false), retry);
    EXPECT_TRUE(in(folder, "e.velto-audio"));
    // The missing record is written from the one passed to settle(), as there was none on disk to
    // read.
    EXPECT_TRUE(cm::read_record(folder, "e").has_value());
    auto f = record("f");
    settle(f, held(f), retry);
    // Both checks are needed: without the file the recording would be lost, and with the list
    // entry left it would be held twice.
    EXPECT_TRUE(in(folder, "f.velto-audio"));
    EXPECT_EQ(saving(), 0u);

    // Refused for good: into "failed" from disk and from memory.
    auto g = record("g");
    settle(g, on_disk(g), refused);
    EXPECT_TRUE(in(failed, "g.velto-audio"));
    auto h = record("h");
    settle(h, held(h), refused);
    EXPECT_TRUE(in(failed, "h.velto-audio"));
    EXPECT_EQ(saving(), 0u);
}

// Runs each error twice, first in the background and then reported, and builds the full expected
// list from the case's road. The record ids count up, so the first case uses r0 and r1 and no file
// is met twice.
TEST_F(UploadOutcomeTest, EachFailureHasItsTextAndRoad) {
    using N = core::net::NetworkBlock;
    // The placeholder appears twice on purpose: both must be filled with the blocked host, giving
    // "Ask IT to allow s3.example (s3.example)."
    ui.texts["network.storage"] = "Ask IT to allow {host} ({host}).";
    struct Case {
        MeetingError error;
        std::string key;
        // The road says which messages go with the key. Failure is one notice ending in
        // meeting.keptOnPc, Refused adds a notification of the key in the background, Kept
        // notifies nothing, Consent asks for the agreement, and Code notifies the key and opens
        // the home.
        enum { Failure, Refused, Kept, Consent, Code } road;
    };
    // Status and code both decide. "recording_trashed" gives meeting.setAside with a 413 but
    // meeting.refused with a 404, and a bare 429 counts as offline while rate_limited has its own
    // text.
    const Case cases[] = {
        {MeetingError::plain(MeetingError::Kind::SignedOut), "error.signInFirst", Case::Kept},
        {MeetingError::on_device(speech::meeting::OnDeviceError::needs_model()), "meeting.needsModel", Case::Failure},
        {MeetingError::on_device(speech::meeting::OnDeviceError::no_pc_model()), "error.speechModel", Case::Failure},
        {MeetingError::on_device(speech::meeting::OnDeviceError::stopped()), "error.speechEngine", Case::Failure},
        {api(ApiError::http_status(403, "email_code_challenge_required")), "meeting.emailCode", Case::Code},
        {api(ApiError::http_status(403, "totp_challenge_required")), "meeting.totp", Case::Code},
        {api(ApiError::http_status(403, "sso_required")), "meeting.ssoRequired", Case::Failure},
        {api(ApiError::http_status(400, "ip_not_allowed")), "meeting.ipNotAllowed", Case::Failure},
        {api(ApiError::http_status(409, "workspace_deletion_in_progress")), "meeting.workspaceDeleting", Case::Failure},
        {api(ApiError::http_status(413, "recording_trashed")), "meeting.setAside", Case::Refused},
        {api(ApiError::payload_too_large(10, 5)), "meeting.setAside", Case::Refused},
        {api(ApiError::http_status(400, "permission_required")), "meeting.roleRefused", Case::Refused},
        {api(ApiError::http_status(404, "recording_trashed")), "meeting.refused", Case::Refused},
        {api(ApiError::consent_required()), "error.consentRequired", Case::Consent},
        {api(ApiError::quota_exceeded(core::service::QuotaLimit::Once)), "meeting.quotaOnce", Case::Failure},
        {api(ApiError::quota_exceeded(core::service::QuotaLimit::Usage)), "meeting.quotaUsage", Case::Failure},
        {api(ApiError::rate_limited(std::nullopt)), "meeting.rateLimited", Case::Failure},
        {api(ApiError::http_status(503)), "meeting.uploadStopped", Case::Failure},
        {api(ApiError::http_status(429)), "meeting.offline", Case::Failure},
        {api(ApiError::network("no route")), "meeting.offline", Case::Failure},
        {api(ApiError::blocked_by(N::ProxyAuth)), "network.proxyAuth", Case::Failure},
        {api(ApiError::storage_blocked(N::Refused, "s3.example")), "Ask IT to allow s3.example (s3.example).",
         Case::Failure},
        {api(ApiError::decode("bad")), "meeting.failed", Case::Failure},
        {MeetingError::plain(MeetingError::Kind::DiskFull), "meeting.failed", Case::Failure},
    };
    int n = 0;
    for (const auto& c : cases) {
        for (bool report : {false, true}) {
            // The failure notice is not repeated for the same text and owner, so without this
            // reset the reported run would miss the notice its background run had already given.
            cm::reset_lists_for_tests();
            // Both runs use the token "tok"; clearing the owed codes keeps one run from changing
            // what the next one shows.
            state->session->clear_email_code_owed("tok");
            state->session->clear_totp_owed("tok");
            ui.seen.clear();
            auto r = record("r" + std::to_string(n++));
            settle(r, on_disk(r), std::unexpected(c.error), report);
            const std::string what = c.key + (report ? " reported" : " in the background");
            // Filled in the order the calls must come: the road's messages, then the pill if
            // reported, then the two refreshes. A reported decode error gives "notify:
            // meeting.failed meeting.keptOnPc", "pill error meeting.failed", "emit
            // pending-changed", "tray".
            std::vector<std::string> want;
            const std::string failure = "notify: " + c.key + " meeting.keptOnPc";
            const std::string pill = "pill error " + c.key;
            switch (c.road) {
                case Case::Failure: want = {failure}; break;
                case Case::Refused:
                    // In the background a refusal is told twice, by its key and by the failure
                    // notice. When reported, the pill added below carries the key instead.
                    want = report ? std::vector<std::string>{failure}
                                  : std::vector<std::string>{"notify " + c.key, failure};
                    break;
                case Case::Kept: break;
                // The background notification uses meeting.needsAgree, not the case's own key;
                // that key is seen only in the pill of a reported run.
                case Case::Consent: want = {report ? "home" : "notify meeting.needsAgree"}; break;
                case Case::Code: want = {"notify " + c.key, "home"}; break;
            }
            if (report) want.push_back(pill);
            want.insert(want.end(), {"emit pending-changed", "tray"});
            EXPECT_EQ(ui.seen, want) << what;
            // Only a connection that failed is kept as such: a metered wait known later replaces it.
            const auto kept = cm::stored_upload_problem();
            // Three cases reach these two keys: the 503, the bare 429 and the failed network. For
            // the others either no problem is kept or its flag is false.
            EXPECT_EQ(kept && kept->unreachable, c.key == "meeting.offline" || c.key == "meeting.uploadStopped")
                << what;
        }
    }
}

// A failed connection while the PC itself has none says so, not that velto could not be reached; it
// is kept as a connection that failed, as that one is.
TEST_F(UploadOutcomeTest, APcWithoutAConnectionIsSaidToHaveNone) {
    // The first field is metered and the second the network's name; no name here means the PC is
    // not connected.
    platform::sim::set_network({false, std::nullopt});
    cm::reset_lists_for_tests();
    ui.seen.clear();
    auto r = record("no-connection");
    settle(r, on_disk(r), std::unexpected(MeetingError::api(ApiError::network("no route"))), false);
    // Put back before the checks, so that a failed ASSERT cannot leave later tests without a
    // network.
    platform::sim::set_network({});
    // The same error gives meeting.offline in the table above; only the state of the PC's own
    // network changes the text.
    EXPECT_EQ(ui.seen, (std::vector<std::string>{"notify: meeting.noConnection meeting.keptOnPc",
                                                 "emit pending-changed", "tray"}));
    const auto kept = cm::stored_upload_problem();
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept->unreachable);
}

TEST_F(UploadOutcomeTest, FailureNoticeGoesOutOncePerTextAndOwner) {
    ui.texts["meeting.uploadStopped"] = "Stopped.";
    ui.texts["meeting.offline"] = "Offline, kept on this PC.";
    const UploadResult stopped = std::unexpected(api(ApiError::http_status(500)));
    // Returns the notifications since the last call and empties the list, so each check covers
    // just the settles before it.
    const auto notices = [&] {
        std::vector<std::string> out;
        for (const auto& s : ui.seen)
            if (s.starts_with("notify")) out.push_back(s);
        ui.seen.clear();
        return out;
    };
    auto a = record("a");
    settle(a, on_disk(a), stopped);
    // Same text and same owner as the line before, so this one must stay silent.
    settle(a, on_disk(a), stopped);
    EXPECT_EQ(notices(), std::vector<std::string>{"notify: Stopped. meeting.keptOnPc"});
    ASSERT_TRUE(cm::stored_upload_problem().has_value());
    EXPECT_EQ(cm::stored_upload_problem()->text, "Stopped. meeting.keptOnPc");
    // Another owner, another text, or an upload in between: told again. A text with "PC" goes as it is.
    auto other = record("o", std::string("someone-else"));
    // The record's owner counts here, not the signed-in account, which has not changed.
    settle(other, on_disk(other), stopped);
    EXPECT_EQ(notices().size(), 1u);
    settle(a, on_disk(a), std::unexpected(api(ApiError::network("x"))));
    EXPECT_EQ(notices(), std::vector<std::string>{"notify: Offline, kept on this PC."});
    auto up = record("u");
    // A success clears the stored problem. That is why the same offline text, which would
    // otherwise be held back, is told again below.
    settle(up, on_disk(up), std::string("rec-u"));
    EXPECT_FALSE(cm::stored_upload_problem().has_value());
    settle(a, on_disk(a), std::unexpected(api(ApiError::network("x"))));
    EXPECT_EQ(notices().size(), 1u);
    // The quota flag: monthly and once only.
    settle(a, on_disk(a), std::unexpected(api(ApiError::quota_exceeded(core::service::QuotaLimit::Monthly))));
    EXPECT_TRUE(cm::stored_upload_problem()->plans);
    // The new problem replaces the monthly one, so the flag has to follow the latest error and not
    // stay set.
    settle(a, on_disk(a), std::unexpected(api(ApiError::quota_exceeded(core::service::QuotaLimit::Daily))));
    EXPECT_FALSE(cm::stored_upload_problem()->plans);
}

// The mark and the text are decided separately: "note_locked_free_history" is marked but keeps the
// general meeting.refused text. The last case shows that a refusal without a role behind it stays
// unmarked.
TEST_F(UploadOutcomeTest, RoleRefusalsAreMarkedOnTheFileSetAside) {
    struct Case {
        ApiError error;
        bool marked;
        std::string key;
    };
    const Case cases[] = {
        {ApiError::http_status(403, "note_locked_free_history"), true, "meeting.refused"},
        {ApiError::http_status(400, "permission_required"), true, "meeting.roleRefused"},
        {ApiError::http_status(404, "viewer_ai_not_included"), true, "meeting.roleRefused"},
        {ApiError::http_status(404, "recording_trashed"), false, "meeting.refused"},
    };
    int n = 0;
    for (const auto& c : cases) {
        ui.seen.clear();
        auto r = record("role" + std::to_string(n++));
        settle(r, on_disk(r), std::unexpected(api(c.error)));
        // Read from the failed folder, which also proves that the record moved there along with
        // its audio.
        const auto aside = cm::read_record(folder / cm::kFailedFolder, r.client_recording_id);
        ASSERT_TRUE(aside.has_value()) << c.key;
        EXPECT_EQ(aside->role_refused, c.marked) << c.key;
        // Two cases in a row share meeting.roleRefused and the owner, and both must notify: unlike
        // the failure notice, this one is not held back when repeated.
        EXPECT_EQ(ui.seen.front(), "notify " + c.key);
    }
}

TEST_F(UploadOutcomeTest, RefusedTokenStartsTheChecks) {
    // Scripted so that the account request sent after a refused token gets an answer.
    service.on("GET", "/v1/me", test::ScriptedResponse::json(200, signin::test_support::kMe));
    const UploadResult refused = std::unexpected(api(ApiError::unauthorized()));
    auto with_owner = record("a");
    settle(with_owner, on_disk(with_owner), refused);
    EXPECT_EQ(checks.checked, std::vector<std::string>{"tok"});
    EXPECT_EQ(service.bearer_tokens_to("GET", "/v1/me").size(), 1u);
    EXPECT_TRUE(in(folder, "a.velto-audio"));
    // In the background a refused token shows the person nothing; only the two refreshes are seen.
    EXPECT_EQ(ui.seen, (std::vector<std::string>{"emit pending-changed", "tray"}));

    ui.seen.clear();
    auto ownerless = record("b", std::nullopt);
    // A recording without an owner lies in the pending folder itself, not in an owner's folder
    // below it.
    test::write_text(state->meetings_pending_folder / "b.velto-audio", "audio");
    settle_outcome(starter, ownerless, state->meetings_pending_folder / "b.velto-audio", "tok", refused, true, true);
    EXPECT_EQ(checks.checked.size(), 2u);
    // Still 1: the session is checked again, but a recording without an owner sends no account
    // request.
    EXPECT_EQ(service.bearer_tokens_to("GET", "/v1/me").size(), 1u);
    EXPECT_EQ(ui.seen.front(), "pill error error.signInFirst");

    // Homed elsewhere: the session check, and the failure notice all the same.
    ui.seen.clear();
    settle(with_owner, on_disk(with_owner),
           std::unexpected(api(ApiError::http_status(403, "account_homed_elsewhere"))));
    EXPECT_EQ(checks.checked.size(), 3u);
    EXPECT_EQ(ui.seen.front(), "notify: signin.homed meeting.keptOnPc");
}

TEST_F(UploadOutcomeTest, ConsentRefusalNotifiesOncePerOwnerWhileOneWaits) {
    const UploadResult consent = std::unexpected(api(ApiError::consent_required()));
    auto a = record("a");
    auto b = record("b");
    settle(a, on_disk(a), consent);
    // The recording a is already waiting for the agreement, so b joins the list without a second
    // notification.
    settle(b, on_disk(b), consent);
    EXPECT_EQ(std::ranges::count(ui.seen, "notify meeting.needsAgree"), 1);
    EXPECT_EQ(cm::awaiting_agree(), (std::vector<std::string>{"a", "b"}));
    // Once the waiting ones are gone, the next refusal notifies again, and the list is pruned.
    cm::remove_recording(folder, "a");
    // Only b's audio is deleted and its record stays. That is enough for b to count as gone.
    fs::remove(folder / "b.velto-audio");
    auto c = record("c");
    settle(c, on_disk(c), consent);
    // The list was not cleared in between, so 2 means one notification for a and b together and
    // one for c.
    EXPECT_EQ(std::ranges::count(ui.seen, "notify meeting.needsAgree"), 2);
    EXPECT_EQ(cm::awaiting_agree(), std::vector<std::string>{"c"});
    // With the person waiting: the home, never a notification.
    ui.seen.clear();
    // Without this reset c would still be waiting, and that alone would explain a missing
    // notification.
    cm::reset_lists_for_tests();
    auto d = record("d");
    settle(d, on_disk(d), consent, true);
    EXPECT_EQ(ui.seen.front(), "home");
    EXPECT_EQ(std::ranges::count(ui.seen, "notify meeting.needsAgree"), 0);
}

TEST_F(UploadOutcomeTest, LogLinesCarryNoAddressQuery) {
    test::LogCapture log;
    auto a = record("a");
    settle(a, on_disk(a), std::unexpected(api(ApiError::upload("PUT https://s3.example/b/k?X-Sig=secret&e=1 failed"))));
    // The cut ends at the space, so host, path and the word "failed" stay readable in the log.
    EXPECT_TRUE(log.contains("meeting a: upload failed: Api(Upload(\"PUT https://s3.example/b/k failed\"))"));
    EXPECT_FALSE(log.contains("secret"));
    // A fragment is cut like a query, and text after the address survives, so a second address in
    // the line is cleaned as well.
    EXPECT_EQ(without_address_queries("at http://h/p#frag then https://x/y?q=1"), "at http://h/p then https://x/y");
}

}  // namespace
}  // namespace velto::app::meeting::upload_outcome_test
