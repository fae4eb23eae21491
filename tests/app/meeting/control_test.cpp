#include "app/meeting/control.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/meeting/totp_notice.h"
#include "core/meeting/claims.h"
#include "core/service/error.h"
#include "tests/app/meeting/meeting_rig.h"

namespace velto::app::meeting {
namespace {

using namespace std::chrono_literals;
using signin::test_support::kUserId;
using test_support::MeetingRig;

class ControlTest : public MeetingRig {};

TEST_F(ControlTest, TheOwnerRelationFollowsWhoIsSignedInAndTheLastOwner) {
    EXPECT_EQ(owner_relation(*state), OwnerRelation::NoMeeting);
    EXPECT_FALSE(is_paused(*state));
    EXPECT_FALSE(running_owner_gone(*state));
    running_snapshot(*state, ui, clock);
    EXPECT_TRUE(ui.seen.empty());

    sign_in_directly();
    run_meeting(std::string(kUserId));
    EXPECT_EQ(owner_relation(*state), OwnerRelation::Mine);
    (void)state->session->end_locally();  // A signs out: still A's, the last owner
    EXPECT_EQ(owner_relation(*state), OwnerRelation::Mine);
    state->meeting_starts.last_owner.with([](auto& last) { last = "bob"; });
    EXPECT_EQ(owner_relation(*state), OwnerRelation::NotLastOwners);
    state->meeting_starts.last_owner.with([](auto& last) { last.reset(); });
    EXPECT_EQ(owner_relation(*state), OwnerRelation::NotLastOwners);
    // B signed in; and a meeting without owner while anyone is.
    run_meeting(std::string("bob"));
    sign_in_directly("tok2");
    EXPECT_EQ(owner_relation(*state), OwnerRelation::OtherAccount);
    run_meeting(std::nullopt);
    EXPECT_EQ(owner_relation(*state), OwnerRelation::OtherAccount);

    meeting_clock->pause(clock.steady_now());
    EXPECT_TRUE(is_paused(*state));
    running_snapshot(*state, ui, clock);
    EXPECT_EQ(ui.seen, std::vector<std::string>{"pill meetingPaused 0"});
}

TEST_F(ControlTest, OwnerFoldersKeepOnlyPlainCharacters) {
    const std::filesystem::path root = "/r";
    EXPECT_EQ(owner_folder(root, "org|Ab_9-x.\xC3\x9F"), root / "user-orgAb9-x");
    EXPECT_EQ(owner_folder(root, ""), root / "user-unknown");
    EXPECT_EQ(owner_folder(root, "___"), root / "user-unknown");
    EXPECT_EQ(owner_folder(root, std::string(100, 'a')), root / ("user-" + std::string(64, 'a')));
    EXPECT_FALSE(signed_in_folder(*state));
    sign_in_directly();
    EXPECT_EQ(signed_in_folder(*state), owner_folder(state->meetings_pending_folder, kUserId));
}

TEST_F(ControlTest, TheWaitingListLeavesOutClaimedRecordingsAndRecordsOfNobody) {
    EXPECT_TRUE(waiting_meetings(*state).empty());
    sign_in_directly();
    const auto mine = owner_folder(state->meetings_pending_folder, kUserId);
    const auto saved = [&](const std::string& id, std::optional<std::string> owner) {
        core::meeting::PendingMeeting m;
        m.title = "t";
        m.client_recording_id = id;
        m.owner_sub = std::move(owner);
        ASSERT_TRUE(core::meeting::write_record(m, mine));
        std::ofstream(mine / (id + ".velto-audio")) << "veltoA1\n";
    };
    saved("windows-1", std::string(kUserId));
    saved("windows-2", std::nullopt);
    state->saving.with([](auto& list) {
        core::meeting::PendingMeeting m;
        m.client_recording_id = "windows-3";
        m.owner_sub = kUserId;
        list.push_back({m, std::make_shared<const std::string>("audio")});
    });
    EXPECT_EQ(waiting_meetings(*state), (std::vector<std::string>{"windows-1", "windows-3"}));
    EXPECT_TRUE(is_saving(*state, "windows-3"));
    EXPECT_FALSE(is_saving(*state, "windows-1"));
    {
        auto claim = core::meeting::claim_recording("windows-1");
        ASSERT_TRUE(claim);
        EXPECT_EQ(waiting_meetings(*state), (std::vector<std::string>{"windows-3"}));
    }
    EXPECT_EQ(waiting_meetings(*state), (std::vector<std::string>{"windows-1", "windows-3"}));
}

TEST_F(ControlTest, TheRunningMeetingsClockAndDeviceChanges) {
    // Started at T0, paused from T0+10 s to T0+25 s.
    speech::meeting::PausableMeetingClock c(clock.steady_now());
    const auto t0 = clock.steady_now();
    ASSERT_TRUE(c.pause(t0 + 10s));
    EXPECT_EQ(c.elapsed_ms(t0 + 20s), 10'000u);
    ASSERT_TRUE(c.resume(t0 + 25s));
    EXPECT_FALSE(c.resume(t0 + 30s));
    EXPECT_EQ(c.elapsed_ms(t0 + 40s), 25'000u);

    DeviceMarks marks;
    using E = DeviceEvent;
    EXPECT_TRUE(device_event_keys(marks, E::Back, E::Nothing).empty());
    EXPECT_EQ(device_event_keys(marks, E::Gone, E::Gone),
              (std::vector<std::string_view>{"meeting.micGone", "meeting.soundGone"}));
    EXPECT_TRUE(device_event_keys(marks, E::Gone, E::Nothing).empty());
    EXPECT_EQ(device_event_keys(marks, E::Back, E::Back),
              (std::vector<std::string_view>{"meeting.micBack", "meeting.soundBack"}));

    EXPECT_FALSE(is_recording_microphone(*state));
    run_meeting(std::string(kUserId), 0ms, false);
    EXPECT_FALSE(is_recording_microphone(*state));
    run_meeting();
    EXPECT_TRUE(is_recording_microphone(*state));
}

TEST_F(ControlTest, RefusalsForAOneTimeCodeTellThePersonOnce) {
    core::service::detail::reset_second_factor_hook();
    int calls = 0;
    ASSERT_TRUE(core::service::set_second_factor_hook([this, &calls](bool setup_needed) {
        ++calls;
        note_totp_owed(state.get(), ui, setup_needed);
    }));
    const auto refuse = [](std::string_view code) {
        (void)core::service::error_from_response(403, std::nullopt, fmt::format(R"({{"error":"{}"}})", code));
    };
    refuse("totp_challenge_required");  // signed out: nothing
    EXPECT_TRUE(ui.seen.empty());
    sign_in_directly();
    for (int i = 0; i < 10; ++i) refuse("totp_challenge_required");
    EXPECT_EQ(ui.seen, (std::vector<std::string>{"notify meeting.totp", "home"}));
    EXPECT_FALSE(state->session->totp_setup_only());
    refuse("two_factor_setup_required");
    EXPECT_TRUE(state->session->totp_setup_only());
    refuse("some_other_code");
    EXPECT_EQ(calls, 12);
    EXPECT_EQ(ui.seen.size(), 2u);
    core::service::detail::reset_second_factor_hook();
}

}  // namespace
}  // namespace velto::app::meeting
