/*
 * Checks the walk over the folders of pending meetings, with the finishing work replaced by a
 * recorder that does nothing but note its calls. The fixture installs the recorder through
 * set_finishing_ops and lays out a root holding two owner folders and two entries that must be
 * passed over. The first test compares the noted lines with the expected order of steps. The
 * second works on real record files and recording claims, and looks at what is left on disk, in
 * the log and in the list of claims.
 */
#include "app/meeting/folder_steps.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/meeting/control.h"
#include "app/meeting/finishing_ops.h"
#include "core/meeting/claims.h"
#include "tests/app/signin/signin_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::app::meeting {
namespace {

namespace fs = std::filesystem;
using signin::test_support::kUserId;

// Writes down every operation the steps ask for, with the folder's last two names.
class RecordingOps final : public FinishingOps {
public:
    std::vector<std::string> calls;
    void note(std::string what, const fs::path& f) {
        // Keeping the parent tells an owner's folder from its subfolders: "tails
        // meetings-pending/user-bob" is the folder itself, "tails user-bob/failed" the one below
        // it.
        calls.push_back(what + " " + f.parent_path().filename().string() + "/" + f.filename().string());
    }
    bool flush_saving(state::AppState&, bool force) override {
        calls.push_back(force ? "flush forced" : "flush");
        return false;
    }
    void recover_after_quit(state::AppState&, const fs::path& f) override { note("after-quit", f); }
    void recover_partial(state::AppState&, const fs::path& f) override { note("partial", f); }
    void settle_tails(const fs::path& f) override { note("tails", f); }
    void apply_removals_in_folder(const fs::path& f) override { note("removals", f); }
    void restart_cut_splits(const fs::path& f) override { note("cut-splits", f); }
    void retry_role_refused(const fs::path& f) override { note("role-refused", f); }
    std::vector<std::string> split_recording(const fs::path& f, std::uint64_t limit, bool) override {
        note("split " + std::to_string(limit), f);
        // One entry for each call, so the length of the list a pass returns tells how many folders
        // reached the split step.
        return {"split " + f.filename().string()};
    }
    std::optional<std::string> network_name() override { return "Home"; }
};

class FolderStepsTest : public signin::test_support::SignInFlowTest {
protected:
    FolderStepsTest() {
        set_finishing_ops(ops);
        root = state->meetings_pending_folder;
        fs::create_directories(owner_folder(root, kUserId));
        // user-bob is a second owner. The other two must be skipped: elsewhere is a folder without
        // the user- prefix, and user-x has the prefix but is a plain file.
        fs::create_directories(root / "user-bob");
        fs::create_directories(root / "elsewhere");
        std::ofstream(root / "user-x") << "a file";
    }
    // The recorder is installed outside the fixture, so it has to be taken out again or it would
    // still be in place for the next test.
    ~FolderStepsTest() override { set_finishing_ops(nullptr); }
    // The calls about one folder, with the folder's part of the line dropped.
    std::vector<std::string> calls_for(std::string_view folder) const {
        std::vector<std::string> out;
        // A line matches when the folder is its parent part (" user-bob/failed") or its last part
        // ("/user-bob"). Matching lines are returned whole.
        for (const auto& c : ops->calls)
            if (c.find(std::string(" ") + std::string(folder) + "/") != std::string::npos ||
                c.ends_with("/" + std::string(folder)))
                out.push_back(c);
        return out;
    }

    std::shared_ptr<RecordingOps> ops = std::make_shared<RecordingOps>();
    fs::path root;
};

TEST_F(FolderStepsTest, AnUploadPassVisitsEachOwnerFolderInItsOrder) {
    const std::string ann = core::meeting::owner_folder_name(kUserId);
    struct Case {
        const char* name;
        std::optional<std::string> person;
        bool asked;
        bool anns_role_refused;
    };
    // Refused roles are retried only when the pass was asked for and the folder's owner is the one
    // signed in. Asking with nobody signed in is not enough.
    const std::vector<Case> cases = {
        {"a background pass", std::string(kUserId), false, false},
        {"a pass Ann asked for", std::string(kUserId), true, true},
        {"an asked pass with nobody signed in", std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ops->calls.clear();
        const auto reported = recovery_pass(c.person, *state, c.asked);
        // The flush comes once, before any folder is touched, and is not forced even when the pass
        // was asked for.
        EXPECT_EQ(ops->calls.front(), "flush");
        // Recordings without an owner lie in the root, which comes first.
        EXPECT_TRUE(ops->calls.at(1).starts_with("after-quit ") && ops->calls.at(1).ends_with("/meetings-pending"))
            << ops->calls.at(1);
        EXPECT_EQ(reported.size(), 3u);  // the root, Ann's and Bob's
        std::vector<std::string> expected = {
            "after-quit meetings-pending/" + ann, "after-quit " + ann + "/failed", "partial meetings-pending/" + ann,
            "tails meetings-pending/" + ann,      "tails " + ann + "/failed",      "tails " + ann + "/cant-open",
            "removals meetings-pending/" + ann,   "removals " + ann + "/failed",   "cut-splits meetings-pending/" + ann,
        };
        if (c.anns_role_refused) expected.push_back("role-refused meetings-pending/" + ann);
        expected.push_back("split 524287956 meetings-pending/" + ann);
        EXPECT_EQ(calls_for(ann), expected);
        // The nine steps up to the cut splits, plus the split itself; a role-refused step would
        // make it eleven.
        EXPECT_EQ(calls_for("user-bob").size(), 10u);  // never its role-refused step
        EXPECT_TRUE(calls_for("user-x").empty());
        EXPECT_TRUE(calls_for("elsewhere").empty());
    }
    const auto swept = removals_and_network(root);
    EXPECT_EQ(swept.root, root);
    EXPECT_EQ(swept.network, "Home");
}

TEST_F(FolderStepsTest, RetryWaitsAreClearedExceptWhereATaskHoldsTheRecording) {
    const auto mine = owner_folder(root, kUserId);
    // The third's name leaves no room for the temporary name its record is written through (a
    // file name is at most 255 bytes): its write fails.
    const std::string third = "windows-3" + std::string(231, 'x');
    // The third id has 9 + 231 = 240 characters. Its files still fit, at 245 with ".json" and 252
    // with ".velto-audio", so only the longer temporary name goes over the limit.
    for (const std::string& id : {std::string("windows-1"), std::string("windows-2"), third}) {
        core::meeting::PendingMeeting m;
        m.client_recording_id = id;
        m.owner_sub = kUserId;
        m.backoff = core::meeting::Backoff{2, 99};
        test::write_text(mine / (id + ".json"), core::meeting::to_json(m));
        test::write_text(mine / (id + ".velto-audio"), "veltoA1\n");
    }
    // Keeps windows-2 claimed until the test ends, as a running upload would.
    auto uploading = core::meeting::claim_recording("windows-2");
    test::LogCapture log;
    reset_retry_waits(root);
    EXPECT_FALSE(core::meeting::read_record(mine, "windows-1")->backoff);
    EXPECT_TRUE(core::meeting::read_record(mine, "windows-2")->backoff);
    EXPECT_TRUE(core::meeting::read_record(mine, third)->backoff);
    std::size_t warned = 0;
    for (const auto& r : log.records())
        warned += r.message.starts_with("meeting " + third + ": could not reset its retry wait");
    EXPECT_EQ(warned, 1u);
    // Only the test's own claim is left: those taken for the reset were given back, also after the
    // failed write.
    EXPECT_EQ(core::meeting::claimed_recordings(), std::vector<std::string>{"windows-2"});
}

}  // namespace
}  // namespace velto::app::meeting
