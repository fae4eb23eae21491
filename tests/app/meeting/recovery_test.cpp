/*
 * Puts sealed recordings, cut-off partials and split markers into an owner's folder, runs the
 * recovery steps over them and checks what is left on disk. The recording "r" serves most cases:
 * reset_folder wipes the folder and writes r.json, the case adds its audio, and recover_partial
 * then finishes, moves or leaves the partial. Results are read from file names, unsealed byte
 * counts and log lines. Claims, the owed notice and the held meetings outlive a single case, so
 * the tests clear or release them between cases.
 */
#include "app/meeting/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <functional>

#include "app/meeting/control.h"
#include "app/meeting/saving.h"
#include "core/meeting/claims.h"
#include "core/meeting/lists.h"
#include "core/meeting/pending_meeting.h"
#include "speech/meeting/writer.h"
#include "tests/app/signin/signin_fixture.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/log_capture.h"
#include "tests/support/sealed_files.h"
#include "tests/support/test_sealer.h"

namespace velto::app::meeting {
namespace {

namespace fs = std::filesystem;
namespace cm = core::meeting;
using signin::test_support::kUserId;
using test::SealedFile;
using Op = test::FaultyFileOps::Op;

class RecoveryStepsTest : public signin::test_support::SignInFlowTest {
protected:
    // The claims are reached through free functions and not through the state, so a new fixture
    // does not clear them by itself; the reset keeps one test's claims out of the next.
    RecoveryStepsTest() {
        folder = owner_folder(state->meetings_pending_folder, kUserId);
        fs::create_directories(folder);
        cm::reset_lists_for_tests();
    }
    cm::PendingMeeting record(std::string id) const {
        return {.title = "Standup", .client_recording_id = std::move(id), .owner_sub = kUserId};
    }
    void sealed(const fs::path& path, const SealedFile& file, const platform::Sealer* with = nullptr) {
        test::write_sealed(path, with ? *with : key, kUserId, file);
    }
    static std::vector<std::string> names(const fs::path& in) { return test::names_in(in); }
    // Removing the whole tree also takes the outcome folders such as cant-open and failed, so a
    // case cannot pass on what an earlier one moved there.
    void reset_folder() {
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_TRUE(cm::write_record(record("r"), folder));
    }

    test::TestSealer key{dir / "key"};
    test::TestSealer other_key{dir / "other-key"};
    test::FaultyFileOps ops;
    fs::path folder;
};

TEST_F(RecoveryStepsTest, APartialFileEndsAsTheRecordingItHoldsOrAsideWhole) {
    struct Case {
        const char* name;
        std::function<void()> files;
        std::vector<std::string> left;  // in the owner folder
        std::string line;               // empty: nothing logged
        // 0 skips the checks on the finished file, for cases that end without one.
        std::uint64_t finished_bytes = 0;
    };
    // A sealed file is given by its record sizes, whether it was closed, and the bytes of a broken
    // record after them. The first case holds 64000 + 32000 = 96000 whole bytes; the 900 broken
    // ones do not count, and at 32000 bytes a second that is the 3 s in the log line.
    const std::vector<Case> cases = {
        {"a partial cut off mid-record alone",
         [&] {
             sealed(folder / "r.partial.velto-audio", {{64000, 32000}, false, 900});
         },
         {"r.json", "r.velto-audio"},
         "recovered meeting r (3 s)",
         96000},
        {"a partial beside a complete saved copy that holds as much",
         [&] {
             // The complete copy holds 4000 + 100 = 4100 bytes against 4000, so the partial can go
             // and there is nothing to report.
             sealed(folder / "r.partial.velto-audio", {{4000}, false});
             sealed(folder / "r.velto-audio", {{4000, 100}});
         },
         {"r.json", "r.velto-audio"},
         "",
         4100},
        {"a partial beside a saved copy cut short that holds more",
         [&] {
             // The saved copy wins with 7000 bytes against 4000, but it was cut short, so
             // finishing it is logged as a recovery. 7000 bytes are 218 ms, which the line shows
             // as 0 s.
             sealed(folder / "r.partial.velto-audio", {{4000}, false});
             sealed(folder / "r.velto-audio", {{4000, 3000}, false, 50});
         },
         {"r.json", "r.velto-audio"},
         "recovered meeting r (0 s)",
         7000},
        {"a partial that holds more than a saved copy cut short",
         [&] {
             // Here the partial wins with 3 x 4000 = 12000 bytes against 4000 and ends under the
             // saved copy's name.
             sealed(folder / "r.partial.velto-audio", {{4000, 4000, 4000}, false});
             sealed(folder / "r.velto-audio", {{4000}, false});
         },
         {"r.json", "r.velto-audio"},
         "recovered meeting r (0 s)",
         12000},
        {"a partial that does not start as sealed audio",
         [&] { test::write_text(folder / "r.partial.velto-audio", "RIFF....WAVEfmt and more than a start"); },
         {"cant-open"},
         "meeting r: its partial recording is not audio this Windows account opens; kept whole in cant-open/"},
        {"a partial shorter than its start",
         [&] { test::write_text(folder / "r.partial.velto-audio", "velt"); },
         {"failed"},
         "meeting r: the partial recording holds no audio that reads; moved aside whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_folder();
        c.files();
        // The flag is shared by the whole process; clearing it makes the check at the end of the
        // loop speak for this case alone.
        cm::cant_open_notice_owed().store(false);
        test::LogCapture log;
        recover_partial(*state, folder, key, ops);
        EXPECT_EQ(names(folder), c.left);
        if (c.line.empty()) {
            // The streamed part is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(log.records().empty()) << log.records().front().message;
        } else {
            EXPECT_TRUE(log.contains(c.line)) << c.line;
        }
        if (c.finished_bytes) {
            EXPECT_EQ(test::plain_bytes(folder / "r.velto-audio"), c.finished_bytes);
            // The duration is compared where a recovery was logged: 96000 bytes give 3000 ms,
            // 12000 give 375 ms.
            if (!c.line.empty()) {
                EXPECT_EQ(cm::read_record(folder, "r")->duration_ms, c.finished_bytes * 1000 / 32000);
            }
        }
        EXPECT_EQ(cm::cant_open_notice_owed().load(), c.left == std::vector<std::string>{"cant-open"});
    }
}

TEST_F(RecoveryStepsTest, APartialSomeoneIsWritingIsLeftAlone) {
    const SealedFile partial{{4000}, false, 10};
    // Sealed once up front, so the file can be compared byte for byte after the pass.
    const auto bytes = test::sealed_file(key, kUserId, partial);
    const struct {
        const char* name;
        // Takes the hold and returns a handle that gives it up when destroyed, at the end of the
        // loop round.
        std::function<std::shared_ptr<void>()> hold;
        std::string line;
    } cases[] = {
        {"the meeting recording now in this process",
         [&] {
             auto running = std::make_shared<state::RunningMeeting>();
             running->id = "r";
             state->meeting.with([&](auto& slot) { slot = running; });
             // A shared_ptr made with a deleter runs it even for a null pointer, so this handle
             // owns nothing and still empties the slot.
             return std::shared_ptr<void>(nullptr,
                                          [this](void*) { state->meeting.with([](auto& slot) { slot.reset(); }); });
         },
         ""},
        {"a recording another task holds",
         [&] { return std::make_shared<cm::RecordingClaim>(*cm::claim_recording("r")); }, ""},
        {"a stopped meeting still held in memory",
         [&] {
             state->saving.with([&](auto& list) { list.push_back({record("r"), nullptr}); });
             return std::shared_ptr<void>(nullptr, [this](void*) { drop_saving(*state, "r"); });
         },
         ""},
        {"another velto recording it",
         [&] {
             // Neither a claim nor a running meeting exists here, so the lock file alone tells
             // recover_partial to keep away. It is the one case of the four that is logged.
             auto lock = speech::meeting::take_lock_file(folder, "r", speech::meeting::kRecordingLockSuffix);
             return std::make_shared<speech::meeting::LockOutcome>(std::move(lock));
         },
         "meeting r: another velto of this Windows account is recording it; left alone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_folder();
        test::write_text(folder / "r.partial.velto-audio", bytes);
        // Taken after reset_folder, which would delete the lock file along with the rest of the
        // folder.
        auto held = c.hold();
        test::LogCapture log;
        recover_partial(*state, folder, key, ops);
        EXPECT_EQ(test::read_text(folder / "r.partial.velto-audio"), bytes);
        EXPECT_FALSE(fs::exists(folder / "r.velto-audio"));
        if (c.line.empty()) {
            EXPECT_TRUE(log.records().empty());
        } else {
            EXPECT_TRUE(log.contains(c.line));
        }
    }
    // The handles are gone and recover_partial has kept no claim of its own for the recordings it
    // skipped.
    EXPECT_TRUE(cm::claimed_recordings().empty());
}

TEST_F(RecoveryStepsTest, EveryFailingRenameOrDeleteLeavesTheAudioInOnePlaceForTheNextPass) {
    // The partial holds more than a saved copy cut short; what a repair cuts away goes to the tail.
    const auto files = [&] {
        // The partial holds 12000 whole bytes and the saved copy 4000. Both end in broken bytes,
        // and a tail from an earlier repair is still waiting, so renames and deletes are needed
        // for several files.
        sealed(folder / "r.partial.velto-audio", {{4000, 4000, 4000}, false, 700});
        sealed(folder / "r.velto-audio", {{4000}, false, 20});
        test::write_text(folder / "r.velto-audio.tail-pending", "earlier");
    };
    // Four operations on two names give eight rounds, each starting from the same files with one
    // kind of failure.
    for (auto op : {Op::Rename, Op::Remove, Op::Link, Op::RenameNoReplace}) {
        for (const auto* name : {"r.partial", "r.velto-audio"}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(op)) + " " + name);
            reset_folder();
            files();
            // Clears the failure of the round before, so that one operation on one name fails at a
            // time.
            ops.heal();
            ops.fail(op, name);
            recover_partial(*state, folder, key, ops);
            const bool partial = fs::exists(folder / "r.partial.velto-audio");
            const bool saved = fs::exists(folder / "r.velto-audio");
            EXPECT_TRUE(saved);
            // The partial may be gone only once its 12000 bytes are in the saved file; if it is
            // still there, the saved file may hold less.
            if (!partial) {
                EXPECT_EQ(test::plain_bytes(folder / "r.velto-audio"), 12000u);
            }
            // With the failure lifted, a second pass must reach the same three files wherever the
            // first one stopped.
            ops.heal();
            recover_partial(*state, folder, key, ops);
            EXPECT_EQ(names(folder), (std::vector<std::string>{"r.json", "r.tail", "r.velto-audio"}));
            EXPECT_EQ(test::plain_bytes(folder / "r.velto-audio"), 12000u);
            // The waiting tail is carried into r.tail and not overwritten by what this repair cuts
            // away.
            EXPECT_NE(test::read_text(folder / "r.tail").find("earlier"), std::string::npos);
        }
    }
}

TEST_F(RecoveryStepsTest, AHeldMeetingGoesToItsOutcomeFolderOnlyWhileItIsStillHeld) {
    const auto wav = speech::meeting::wrap_wav(std::string(3'200, '\x01'));
    // Being in this list is what allows the move: mark_too_short writes the files and takes the
    // entry out, and for "taken", which was not listed, it writes nothing.
    state->saving.with([&](auto& list) { list.push_back({record("short"), wav}); });
    mark_too_short(*state, folder, record("short"), wav, key);
    EXPECT_EQ(names(folder / "too-short"), (std::vector<std::string>{"short.json", "short.velto-audio"}));
    EXPECT_FALSE(is_saving(*state, "short"));

    // Another task took it from memory already: nothing is written.
    mark_too_short(*state, folder, record("taken"), wav, key);
    EXPECT_FALSE(fs::exists(folder / "too-short" / "taken.velto-audio"));

    // On disk and without its record: the record is written, then both move.
    sealed(folder / "said.velto-audio", {{4000}});
    mark_transcribed(*state, folder, record("said"), folder / "said.velto-audio", key);
    EXPECT_EQ(names(folder / "transcribed"), (std::vector<std::string>{"said.json", "said.velto-audio"}));
}

TEST_F(RecoveryStepsTest, CutSplitsStartOverAndRoleRefusedRecordingsComeBack) {
    // Both unfinished parts of "a" are to go, while the finished part and the audio stay.
    // "b-partx.split" has no part number and must not be taken for a split.
    for (const auto* n : {"a-part1.split", "a-part2.split", "a-part1.split-done", "a.velto-audio", "b-partx.split"})
        test::write_text(folder / n, "x");
    test::LogCapture log;
    restart_cut_splits(folder, ops);
    EXPECT_EQ(names(folder), (std::vector<std::string>{"a-part1.split-done", "a.velto-audio", "b-partx.split"}));
    std::size_t started = 0;
    // Adds 1 for an exact match. Two parts were removed, yet the meeting is reported once.
    for (const auto& r : log.records()) started += r.message == "meeting a: a split cut off halfway is started over";
    EXPECT_EQ(started, 1u);

    const fs::path failed = folder / "failed";
    for (const auto* id : {"refused", "held", "other"}) {
        auto m = record(id);
        // "refused" and "held" carry the flag, "other" does not, so "other" shows that a recording
        // which failed for another reason stays where it is.
        m.role_refused = std::string_view(id) != "other";
        ASSERT_TRUE(cm::write_record(m, failed));
        sealed(failed / (std::string(id) + ".velto-audio"), {{4000}});
    }
    // The claim lives to the end of the test, so the retry finds "held" in use and passes over it;
    // that leaves one recording to count.
    auto uploading = cm::claim_recording("held");
    EXPECT_EQ(retry_role_refused(folder, ops), 1u);
    EXPECT_TRUE(fs::exists(folder / "refused.velto-audio"));
    // The flag is taken off as the recording comes back, so its record no longer says refused.
    EXPECT_FALSE(cm::read_record(folder, "refused")->role_refused);
    EXPECT_EQ(names(failed),
              (std::vector<std::string>{"held.json", "held.velto-audio", "other.json", "other.velto-audio"}));
}

}  // namespace
}  // namespace velto::app::meeting
