#include "app/meeting/figures.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/commands/command_sides.h"
#include "app/meeting/control.h"
#include "core/meeting/claims.h"
#include "tests/app/signin/signin_fixture.h"

namespace velto::app::meeting {
namespace {

using namespace std::chrono_literals;
using signin::test_support::kUserId;
namespace fs = std::filesystem;

class FiguresTest : public signin::test_support::SignInFlowTest {
protected:
    FiguresTest() {
        core::meeting::reset_lists_for_tests();
        mine = owner_folder(state->meetings_pending_folder, kUserId);
    }
    ~FiguresTest() override { core::meeting::reset_lists_for_tests(); }

    // A saved recording in the folder, its record naming the owner (none: no owner).
    static void saved(const fs::path& folder, const std::string& id, std::optional<std::string> owner,
                      bool role_refused = false) {
        core::meeting::PendingMeeting m;
        m.client_recording_id = id;
        m.owner_sub = std::move(owner);
        m.role_refused = role_refused;
        fs::create_directories(folder);
        ASSERT_TRUE(core::meeting::write_record(m, folder));
        std::ofstream(folder / (id + ".velto-audio")) << "veltoA1\n";
    }
    static void touch(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    Person ann() const { return std::string(kUserId); }

    fs::path mine;
};

TEST_F(FiguresTest, NobodySignedInSeesNothing) {
    saved(mine, "windows-1", std::string(kUserId));
    core::meeting::keep_upload_problem({"Waiting", std::string(kUserId), true});
    const auto f = commands::CommandSides().meeting_figures(*state, std::nullopt);
    EXPECT_EQ(f.pending, 0u);
    EXPECT_EQ(f.uploading, 0u);
    EXPECT_TRUE(f.awaiting_agree_ids.empty());
    EXPECT_EQ(f.set_aside, 0u);
    EXPECT_EQ(f.role_refused, 0u);
    EXPECT_FALSE(f.upload_problem);
    EXPECT_FALSE(f.last_upload_id);
    EXPECT_EQ(f.on_this_pc_ids, std::vector<std::string>{"windows-1"});
}

TEST_F(FiguresTest, WaitingUploadingAndAwaitingCountOnlyThePersonsOwnRecordings) {
    saved(mine, "windows-1", std::string(kUserId));
    saved(mine, "windows-2", std::nullopt);  // no owner: nobody's
    saved(mine, "windows-3", std::string("someone-else"));
    state->saving.with([](auto& list) {
        list.push_back({{.client_recording_id = "windows-4", .owner_sub = kUserId}, nullptr});
    });
    core::meeting::add_awaiting_agree("windows-1");
    core::meeting::add_awaiting_agree("windows-4");
    core::meeting::keep_upload_problem({"Waiting for Wi-Fi", std::string(kUserId), false});
    EXPECT_EQ(waiting_count(*state, ann()), 2u);
    EXPECT_EQ(uploading_count(*state, ann()), 0u);
    EXPECT_EQ(awaiting_agree_ids(*state, ann()), (std::vector<std::string>{"windows-1", "windows-4"}));

    auto uploading = core::meeting::claim_recording("windows-4");
    auto other = core::meeting::claim_recording("windows-2");
    const auto f = commands::CommandSides().meeting_figures(*state, ann());
    EXPECT_EQ(f.pending, 1u);
    EXPECT_EQ(f.uploading, 1u);
    EXPECT_EQ(f.awaiting_agree_ids, std::vector<std::string>{"windows-1"});
    EXPECT_EQ(f.upload_problem, "Waiting for Wi-Fi");
    EXPECT_EQ(f.on_this_pc_ids, (std::vector<std::string>{"windows-1", "windows-2", "windows-3", "windows-4"}));

    // Nothing waits (all in hand): the problem drops out, though it is still stored.
    auto first = core::meeting::claim_recording("windows-1");
    EXPECT_FALSE(upload_problem(*state, ann()));
}

TEST_F(FiguresTest, SetAsideRecordingsAndKeptTailsCountOnce) {
    saved(mine / "failed", "windows-1", std::string(kUserId), /*role_refused=*/true);
    saved(mine / "cant-open", "windows-2", std::string(kUserId));
    touch(mine / "failed" / "windows-3.tail");  // a tail alone
    touch(mine / "windows-4.tail");             // beside its recording: not set aside
    saved(mine, "windows-4", std::string(kUserId));
    touch(mine / "windows-5.tail");  // beside its partial file: still recording
    touch(mine / "windows-5.partial.velto-audio");
    EXPECT_EQ(tail_only_ids(mine / "failed"), std::vector<std::string>{"windows-3"});
    EXPECT_TRUE(tail_only_ids(mine).empty());
    EXPECT_EQ(failed_and_cant_open(*state, ann()), 3u);
    EXPECT_EQ(count_role_refused(*state, ann()), 1u);
    EXPECT_TRUE(audio_missing(mine, "windows-9"));
    EXPECT_FALSE(audio_missing(mine, "windows-5"));
}

TEST_F(FiguresTest, ARecentUploadShowsForTenMinutesWhileNothingWaits) {
    const auto now = clock.steady_now();
    struct Case {
        const char* name;
        std::chrono::seconds ago;
        std::optional<std::string> owner;
        bool waits;
        bool shows;
    };
    const std::vector<Case> cases = {
        {"599 s ago", 599s, std::string(kUserId), false, true},
        {"600 s ago", 600s, std::string(kUserId), false, false},
        {"someone else's", 10s, std::string("bob"), false, false},
        {"a recording waits", 10s, std::string(kUserId), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(mine);
        if (c.waits) saved(mine, "windows-1", std::string(kUserId));
        core::meeting::keep_upload_note(c.owner, "up-1", now - c.ago);
        EXPECT_EQ(recent_upload_note(*state, ann(), now).has_value(), c.shows);
    }
}

TEST_F(FiguresTest, TheRunningMeetingsSecondsLeaveThePauseOut) {
    EXPECT_FALSE(running_elapsed_secs(*state, clock.steady_now()));
    auto m = std::make_shared<state::RunningMeeting>();
    m->clock = std::make_shared<speech::meeting::PausableMeetingClock>(clock.steady_now() - 1'999ms);
    state->meeting.with([&](auto& slot) { slot = m; });
    EXPECT_EQ(running_elapsed_secs(*state, clock.steady_now()), 1u);
    m->clock->pause(clock.steady_now());
    EXPECT_EQ(running_elapsed_secs(*state, clock.steady_now() + 30s), 1u);
    state->meeting.with([](auto& slot) { slot.reset(); });
}

}  // namespace
}  // namespace velto::app::meeting
