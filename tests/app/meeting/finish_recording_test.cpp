#include "app/meeting/finish_recording.h"

#include <gtest/gtest.h>

#include "core/meeting/lists.h"
#include "core/meeting/resume_point.h"
#include "core/sealed_audio/sealed_audio.h"
#include "tests/app/meeting/meeting_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/sealed_files.h"
#include "tests/support/upload_road.h"

namespace velto::app::meeting::finish_recording_test {
namespace {

using namespace std::chrono_literals;
using signin::test_support::kMe;
using signin::test_support::kUserId;
namespace fs = std::filesystem;
namespace cm = core::meeting;
using core::service::ApiError;
using LockKind = speech::meeting::LockOutcome::Kind;

class FinishTest : public test_support::MeetingRig {
protected:
    FinishTest() {
        sign_in_directly();
        cm::reset_lists_for_tests();
        service.on("GET", "/v1/me", test::ScriptedResponse::json(200, kMe));
        folder = state->meetings_pending_folder / cm::owner_folder_name(kUserId);
        cx.state = state.get();
        cx.ui = &ui;
        cx.clock = &clock;
        cx.sealer = &sealer;
    }

    // A recording of Ann on disk with that many plain bytes.
    cm::PendingMeeting saved(std::string id = "windows-1", std::size_t plain = 32'000,
                             std::optional<std::string> owner = std::string(kUserId)) {
        test::write_sealed(folder / (id + ".velto-audio"), sealer, owner.value_or(""), {{plain}});
        cm::PendingMeeting m;
        m.title = "Weekly";
        m.client_recording_id = id;
        m.owner_sub = owner;
        m.language = "de-DE";
        m.duration_ms = plain / 32;
        EXPECT_TRUE(cm::write_record(m, folder).has_value());
        return m;
    }
    bool finish(const cm::PendingMeeting& m, PassOrigin origin = PassOrigin::AfterStop,
                cm::RetryConfirmation* retry = nullptr) {
        auto claim = cm::claim_recording(m.client_recording_id);
        EXPECT_TRUE(claim.has_value());
        return finish_recording(cx, m, origin, retry, std::move(*claim),
                                AudioSource(folder / (m.client_recording_id + ".velto-audio")));
    }
    std::uint64_t now() const { return wall_ms(clock); }
    std::vector<std::string> names() const { return test::names_in(folder); }

    test::UploadRoad road{service};
    FinishContext cx;
};

TEST_F(FinishTest, AStoppedMeetingGoesUpAndLeavesNothingBehind) {
    auto m = saved();
    m.start_click_at_ms = 1'700'000'000'250;
    m.start_click_clock_ahead_ms = 250;
    ASSERT_TRUE(cm::write_record(m, folder).has_value());
    test::write_text(folder / "windows-1.tail", "unread");
    test::LogCapture log;
    EXPECT_TRUE(finish(m));
    const auto up = road.for_client("windows-1");
    ASSERT_TRUE(up.has_value());
    EXPECT_TRUE(up->completed && up->processing);
    EXPECT_EQ(up->create_body,
              R"({"clientRecordingId":"windows-1","recordedAt":"2023-11-14T22:13:20.000Z","title":"Weekly"})");
    EXPECT_EQ(up->language, std::optional<std::string>("de-DE"));
    EXPECT_EQ(up->byte_size, 32'044u);
    EXPECT_TRUE(log.contains("meeting windows-1 uploaded as rec-1"));
    EXPECT_EQ(names(), std::vector<std::string>{"failed"});
    EXPECT_TRUE(fs::exists(folder / "failed" / "windows-1.tail"));
    EXPECT_TRUE(ui.saw("notice meeting.uploading"));
    EXPECT_TRUE(ui.saw("notice meeting.uploaded"));
    EXPECT_TRUE(ui.saw("emit pending-changed"));
    ASSERT_TRUE(cm::stored_upload_note().has_value());
    EXPECT_EQ(cm::stored_upload_note()->text, "rec-1");
    EXPECT_TRUE(cm::claimed_recordings().empty());
    EXPECT_FALSE(fs::exists(folder / "windows-1.lock"));

    // A generated title is not sent: its mark is, so that the account names the note from the time.
    auto g = saved("windows-2");
    g.title = "Meeting on Mar 5, 2026, 09:07";
    EXPECT_TRUE(finish(g, PassOrigin::Background));
    EXPECT_EQ(road.for_client("windows-2")->create_body, R"({"clientRecordingId":"windows-2","titleGenerated":true})");
    // A part of a split recording keeps its title with the part's mark.
    auto part = saved("windows-3");
    part.title = "Meeting on Mar 5, 2026, 09:07 (1/2)";
    EXPECT_TRUE(finish(part, PassOrigin::Background));
    EXPECT_EQ(road.for_client("windows-3")->create_body,
              R"j({"clientRecordingId":"windows-3","title":"Meeting on Mar 5, 2026, 09:07 (1/2)",)j"
              R"j("titleGenerated":true,"titleSource":"file_name"})j");
}

TEST_F(FinishTest, ARecordingWhoseOwnerIsNotSignedInIsKeptForThem) {
    for (const auto& owner : {std::optional<std::string>(), std::optional<std::string>("bob")}) {
        ui.seen.clear();
        const auto m = saved("windows-1", 32'000, owner);
        fs::remove(folder / "windows-1.json");
        test::LogCapture log;
        EXPECT_TRUE(finish(m));
        EXPECT_TRUE(log.contains("meeting windows-1: its owner is not signed in; kept for them"));
        EXPECT_EQ(ui.seen, (std::vector<std::string>{"notice meeting.keptForOwner", "emit pending-changed"}));
        EXPECT_EQ(cm::read_record(folder, "windows-1"), m);
        EXPECT_TRUE(road.recordings().empty());
    }
    // In the background nothing is shown, the pages still hear of it.
    ui.seen.clear();
    EXPECT_TRUE(finish(saved("windows-1", 32'000, std::string("bob")), PassOrigin::Background));
    EXPECT_EQ(ui.seen, std::vector<std::string>{"emit pending-changed"});
}

TEST_F(FinishTest, TheUploadLockKeepsTwoVeltosApart) {
    std::vector<LockKind> answers;
    int asked = 0;
    cx.hooks.take_lock = [&](const fs::path&, std::string_view, std::string_view suffix) {
        EXPECT_EQ(suffix, ".lock");
        return speech::meeting::LockOutcome{answers.at(static_cast<std::size_t>(asked++)), std::nullopt};
    };
    // Held by another velto: nothing at all happens, whatever the retry would say.
    answers = {LockKind::HeldElsewhere};
    test::LogCapture log;
    EXPECT_TRUE(finish(saved()));
    EXPECT_TRUE(
        log.contains("meeting windows-1: another velto of this Windows account is uploading it; left to that one"));
    EXPECT_TRUE(ui.seen.empty());
    EXPECT_TRUE(road.recordings().empty());
    // Denied, and once more 200 ms later: it goes on without.
    answers = {LockKind::Denied, LockKind::Denied};
    asked = 0;
    EXPECT_TRUE(finish(saved()));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(clock.sleeps().back(), 200ms);
    EXPECT_TRUE(log.contains("meeting windows-1: the folder refuses the upload lock file; going on without"));
    EXPECT_TRUE(road.for_client("windows-1")->completed);
    // Denied, then held elsewhere: it ends.
    answers = {LockKind::Denied, LockKind::HeldElsewhere};
    asked = 0;
    EXPECT_TRUE(finish(saved("windows-2")));
    EXPECT_FALSE(road.for_client("windows-2").has_value());
}

TEST_F(FinishTest, TooShortToBeAMeetingIsSetAsideUnlessItIsAPiece) {
    struct Case {
        std::string id;
        std::size_t plain;
        bool short_one;
    };
    for (const auto& c : std::vector<Case>{{"a", 31'998, true},
                                           {"b", 32'000, false},
                                           {"c-rest", 100, false},
                                           {"c-part7", 100, false},
                                           {"c-part", 100, true},
                                           {"c-part7a", 100, true}}) {
        SCOPED_TRACE(c.id);
        ui.seen.clear();
        test::LogCapture log;
        EXPECT_TRUE(finish(saved(c.id, c.plain)));
        EXPECT_EQ(fs::exists(folder / "too-short" / (c.id + ".velto-audio")), c.short_one);
        EXPECT_EQ(road.for_client(c.id).has_value(), !c.short_one);
        if (c.short_one) {
            EXPECT_TRUE(log.contains("meeting " + c.id + ": only " + std::to_string(c.plain + 44) +
                                     " bytes of audio; not a meeting, not uploaded, kept in too-short/"));
            EXPECT_TRUE(ui.saw("notice meeting.tooShort"));
        }
    }
}

TEST(FinishBackoff, TheRetryWaitFollowsTheFailuresInARow) {
    using O = PassOrigin;
    const std::uint64_t now = 1'000'000;
    const auto network = ApiError::network("down");
    struct Case {
        const char* name;
        std::optional<cm::Backoff> stored;
        O origin;
        ApiError error;
        bool attempted;
        std::optional<cm::Backoff> expected;
    };
    const std::vector<Case> cases = {
        {"first failure", std::nullopt, O::Background, network, true, cm::Backoff{1, now + 300'000}},
        {"second", cm::Backoff{1, 5}, O::Background, network, true, cm::Backoff{2, now + 1'800'000}},
        {"third", cm::Backoff{2, 5}, O::Background, network, true, cm::Backoff{3, now + 7'200'000}},
        {"fourth", cm::Backoff{3, 5}, O::Background, network, true, cm::Backoff{4, now + 21'600'000}},
        {"tenth", cm::Backoff{9, 5}, O::Background, network, true, cm::Backoff{10, now + 21'600'000}},
        {"the count stops", cm::Backoff{UINT32_MAX, 5}, O::Background, network, true,
         cm::Backoff{UINT32_MAX, now + 21'600'000}},
        {"after a stop", cm::Backoff{3, 5}, O::AfterStop, network, true, cm::Backoff{1, now + 300'000}},
        {"a retry", cm::Backoff{3, 5}, O::Retry, network, true, cm::Backoff{1, now + 300'000}},
        {"rate limited long", std::nullopt, O::Background, ApiError::rate_limited(100'000), true,
         cm::Backoff{1, now + 21'600'000}},
        {"rate limited briefly", std::nullopt, O::Background, ApiError::rate_limited(60), true,
         cm::Backoff{1, now + 300'000}},
        {"rate limited before the upload", std::nullopt, O::AfterStop, ApiError::rate_limited(60), false,
         cm::Backoff{1, now + 60'000}},
        {"unauthorized in the background", cm::Backoff{2, 5}, O::Background, ApiError::unauthorized(), true,
         cm::Backoff{2, 5}},
        {"unauthorized on a retry", cm::Backoff{2, 5}, O::Retry, ApiError::unauthorized(), true, std::nullopt},
        {"consent", cm::Backoff{2, 5}, O::Background, ApiError::consent_required(), true, cm::Backoff{2, 5}},
        {"not attempted, background", cm::Backoff{2, 5}, O::Background, network, false, cm::Backoff{2, 5}},
        {"not attempted, after a stop", cm::Backoff{2, 5}, O::AfterStop, network, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(next_backoff(c.stored, c.origin, c.error, c.attempted, now), c.expected);
    }
}

TEST_F(FinishTest, FailuresKeepTheirWaitOnDiskAndFinalRefusalsGoAside) {
    // A refusal that may pass: the wait is written, the recording stays, the pass goes on.
    road.refuse_creation(500, R"({"error":"boom"})");
    auto m = saved();
    test::LogCapture log;
    EXPECT_TRUE(finish(m, PassOrigin::Background));
    auto kept = cm::read_record(folder, "windows-1");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->backoff, (cm::Backoff{1, now() + 300'000}));
    EXPECT_TRUE(log.contains("meeting windows-1: failed 1 time(s) in a row; the next background try waits"));
    EXPECT_TRUE(fs::exists(folder / "windows-1.velto-audio"));
    EXPECT_FALSE(fs::exists(folder / "windows-1.resume"));

    // Refused for good: the wait is not touched and the recording goes to "failed".
    road.refuse_creation(400, R"({"error":"invalid_recording_create_payload"})");
    EXPECT_TRUE(finish(*kept, PassOrigin::Background));
    EXPECT_EQ(cm::read_record(folder / "failed", "windows-1")->backoff, kept->backoff);
    EXPECT_TRUE(log.contains("meeting windows-1: refused for good"));
    EXPECT_FALSE(fs::exists(folder / "windows-1.velto-audio"));
}

TEST_F(FinishTest, AMeetingHeldInMemoryTakesNoLockAndNoWait) {
    cx.hooks.take_lock = [](const fs::path&, std::string_view, std::string_view) -> speech::meeting::LockOutcome {
        ADD_FAILURE() << "a lock for audio held in memory";
        return {};
    };
    cm::PendingMeeting m;
    m.title = "Weekly";
    m.client_recording_id = "windows-9";
    m.owner_sub = kUserId;
    auto wav = speech::meeting::wrap_wav(std::string(40'000, '\1'));
    state->saving.with([&](auto& list) { list.push_back({m, wav}); });
    road.refuse_creation(500, "{}");
    {
        auto claim = cm::claim_recording("windows-9");
        EXPECT_TRUE(finish_recording(cx, m, PassOrigin::Background, nullptr, std::move(*claim), AudioSource(wav)));
    }
    // Written into its folder without a wait; then it goes up from there.
    const auto written = cm::read_record(folder, "windows-9");
    ASSERT_TRUE(written.has_value());
    EXPECT_FALSE(written->backoff.has_value());
    EXPECT_TRUE(state->saving.copy().empty());
    cx.hooks.take_lock = nullptr;
    EXPECT_TRUE(finish(*written));
    EXPECT_EQ(road.for_client("windows-9")->byte_size, 40'044u);
}

TEST_F(FinishTest, ARecordingDeletedMeanwhileIsRemovedOnceItsTryIsOver) {
    const auto m = saved();
    cm::save_resume_point(folder, "windows-1", core::service::ResumePoint{"r", "windows-1", "s", 1, "c"});
    cm::mark_deleted_while_uploading("windows-1");
    test::LogCapture log;
    EXPECT_TRUE(finish(m));
    EXPECT_TRUE(log.contains("meeting windows-1 deleted by its owner, now that its try is over"));
    EXPECT_TRUE(names().empty());
    EXPECT_TRUE(road.recordings().empty());
    EXPECT_FALSE(cm::deleted_while_uploading("windows-1"));
    EXPECT_TRUE(ui.saw("emit pending-changed"));
}

TEST_F(FinishTest, OnlyAnEndedAgreementEndsThePass) {
    service.on("GET", "/v1/me/processing-consent", test::ScriptedResponse::json(200, R"({"state":"withdrawn"})"));
    cm::RetryConfirmation retry{kUserId, "de"};
    // The first finish of the Agree takes it fresh and goes up.
    EXPECT_TRUE(finish(saved("windows-1"), PassOrigin::Retry, &retry));
    EXPECT_TRUE(road.for_client("windows-1")->completed);
    // The next finds it used and the consent no longer active: the uploads end here.
    test::LogCapture log;
    EXPECT_FALSE(finish(saved("windows-2"), PassOrigin::Retry, &retry));
    EXPECT_TRUE(
        log.contains("meeting windows-2: processing consent is no longer active; the Agree's uploads end here"));
    EXPECT_FALSE(road.for_client("windows-2").has_value());
    EXPECT_FALSE(cm::read_record(folder, "windows-2")->backoff.has_value());
    // A background finish of a recording without a start click sends no confirmation and goes on.
    EXPECT_TRUE(finish(saved("windows-3"), PassOrigin::Background));
    EXPECT_TRUE(road.for_client("windows-3")->completed);
}

}  // namespace
}  // namespace velto::app::meeting::finish_recording_test
