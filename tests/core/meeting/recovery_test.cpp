/*
 * Checks what becomes of recordings that a quit left half done, and which folders are walked for
 * them. A .saving file is weighed against the other copies of its id and then becomes the
 * recording, goes, or stays beside them. Tails left by a repair are added to the .tail file once
 * their own file is gone, and recordings in cant-open/ come back when the key opens them. Recovery
 * and the settling of tails both pass over a recording that is claimed elsewhere.
 */
#include "core/meeting/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>

#include "core/meeting/claims.h"
#include "core/meeting/pending_meeting.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/log_capture.h"
#include "tests/support/sealed_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sealer.h"

namespace velto::core::meeting {
namespace {

namespace fs = std::filesystem;
using test::SealedFile;
using Op = test::FaultyFileOps::Op;

class RecoveryTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-recovery"};
    test::TestSealer key{dir.path() / "key"};
    // Seals files that key cannot open.
    test::TestSealer other_key{dir.path() / "other-key"};
    fs::path root = dir.path() / "meetings-pending";
    fs::path folder = root / "user-ann";
    test::FaultyFileOps ops;

    RecoveryTest() { fs::create_directories(folder); }
    void record(std::string_view id, const fs::path& in) {
        PendingMeeting m;
        m.client_recording_id = std::string(id);
        m.owner_sub = "ann";
        m.title = "Weekly";
        ASSERT_TRUE(write_record(m, in));
    }
    // Sealed with key and for the owner that record() writes down. Both have to fit before the
    // audio opens, as the cant-open test shows.
    void sealed(const fs::path& path, const SealedFile& file) { test::write_sealed(path, key, "ann", file); }
    static std::vector<std::string> names(const fs::path& in) { return test::names_in(in); }
};

TEST_F(RecoveryTest, AStoppedMeetingCutOffWhileWrittenEndsAsOneCopy) {
    // The numbers are plain audio bytes by record, so this one holds 7000.
    const SealedFile clean{{4000, 3000}};
    struct Case {
        const char* name;
        std::function<void()> files;
        // What the callback answers when asked whether another copy holds the id. It is true in
        // one case, where a whole .saving goes though the folder has no other file.
        bool held;
        std::vector<std::string> left;
        std::string line;
        // 0 means that no finished file is expected, so none is measured.
        std::uint64_t finished_bytes;
    };
    const std::vector<Case> cases = {
        {"a start of 0 to 7 bytes goes",
         [&] { test::write_text(folder / "r.saving", "velto"); },
         false,
         {},
         "meeting r: a recording cut off while it was written goes; nothing in it is audio",
         0},
        {"a whole one without record is kept as nobody's",
         [&] { sealed(folder / "r.saving", clean); },
         false,
         {"r.velto-audio"},
         "meeting r: a recording written just before a quit is kept, as nobody's: its metadata never reached the disk",
         7000},
        {"a whole one with its record is kept",
         [&] {
             sealed(folder / "r.saving", clean);
             record("r", folder);
         },
         false,
         {"r.json", "r.velto-audio"},
         "meeting r: a recording written just before a quit is kept",
         7000},
        {"a held copy wins even without a saved one",
         [&] { sealed(folder / "r.saving", clean); },
         true,
         {},
         "meeting r: a recording cut off while it was written goes; another copy holds it",
         0},
        {"a complete saved copy wins",
         [&] {
             // The saved copy has 7000 bytes against 4000 whole ones here, so the .saving goes.
             sealed(folder / "r.saving", {{4000}, false, 300});
             sealed(folder / "r.velto-audio", clean);
         },
         false,
         {"r.velto-audio"},
         "meeting r: a recording cut off while it was written goes; another copy holds it",
         7000},
        {"a saved copy that holds less keeps both",
         [&] {
             // The reverse, 7000 against 4000: neither replaces the other, so the finished file
             // still measures 4000.
             sealed(folder / "r.saving", clean);
             sealed(folder / "r.velto-audio", {{4000}});
         },
         false,
         {"r.saving", "r.velto-audio"},
         "meeting r: a recording written before a quit is kept beside its other copy",
         4000},
        {"a torn one is repaired and kept",
         [&] {
             // Two whole records, 128,000 bytes, make 4 s at 32,000 bytes a second; the torn end
             // is kept in r.tail.
             sealed(folder / "r.saving", {{64000, 64000}, false, 500});
         },
         false,
         {"r.tail", "r.velto-audio"},
         "meeting r: a recording cut off while it was written keeps its 4 s that are whole",
         128000},
        {"a partial that holds more waits",
         [&] {
             // The partial has 8000 bytes against 4000 whole ones here, so the .saving is not
             // finished and nothing is deleted.
             sealed(folder / "r.saving", {{4000}, false, 300});
             sealed(folder / "r.partial.velto-audio", {{4000, 4000}, false});
         },
         false,
         {"r.partial.velto-audio", "r.saving"},
         "meeting r: a recording cut off while it was written waits; its partial holds more",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.files();
        test::LogCapture log;
        recover_after_quit(
            folder, [&](std::string_view) { return c.held; }, key, ops);
        EXPECT_EQ(names(folder), c.left);
        EXPECT_TRUE(log.contains(c.line)) << c.line;
        if (c.finished_bytes) {
            EXPECT_EQ(test::plain_bytes(folder / "r.velto-audio"), c.finished_bytes);
        }
    }
}

TEST_F(RecoveryTest, ARecordingAnotherTaskHoldsIsNotTouched) {
    sealed(folder / "r.saving", {{4000}});
    test::write_text(folder / "r.velto-audio.tail-pending", "kept");
    // Kept in a variable so that the claim lasts through both passes. Without it neither file
    // would stay as it is: the .saving would be finished, and the pending tail, whose audio is
    // gone, would reach r.tail.
    auto held = claim_recording("r");
    recover_after_quit(folder, {}, key, ops);
    settle_tails(folder, ops);
    EXPECT_EQ(names(folder), (std::vector<std::string>{"r.saving", "r.velto-audio.tail-pending"}));
    // Equal names could hide a file that was moved and moved back; the counts rule that out.
    EXPECT_EQ(ops.count(Op::Remove) + ops.count(Op::Link), 0u);
}

TEST_F(RecoveryTest, PendingTailsWhoseFileIsGoneReachTheirTailFile) {
    test::write_text(folder / "a.velto-audio.tail-pending", "one");
    test::write_text(folder / "a.partial.velto-audio.tail-pending", "two");
    // Has text already, to show that pending tails are added at its end and do not replace it.
    test::write_text(folder / "a.tail", "zero ");
    test::write_text(folder / "b.saving.tail-pending", "three");
    // Its audio is still there, so the pending tail beside it has to wait.
    test::write_text(folder / "c.velto-audio", "here");
    test::write_text(folder / "c.velto-audio.tail-pending", "stays");
    test::write_text(folder / "d.wav.tail-pending", "unknown");
    test::write_text(folder / ".velto-audio.tail-pending", "no id");
    test::LogCapture log;
    settle_tails(folder, ops);
    EXPECT_EQ(test::read_text(folder / "a.tail"), "zero twoone");  // by file name: partial first
    EXPECT_EQ(test::read_text(folder / "b.tail"), "three");
    EXPECT_EQ(names(folder), (std::vector<std::string>{".velto-audio.tail-pending", "a.tail", "b.tail", "c.velto-audio",
                                                       "c.velto-audio.tail-pending", "d.wav.tail-pending"}));
    EXPECT_TRUE(log.contains("meeting b: what a repair kept, its file gone, is kept in its tail"));

    // The longer ending has to win: x.partial.velto-audio.tail-pending also ends in
    // .velto-audio.tail-pending, which would give the id x.partial. With nothing before the ending
    // there is no id, and the name is refused.
    const struct {
        std::string_view name;
        std::optional<std::pair<std::string, std::string>> base;
    } cases[] = {
        {"x.partial.velto-audio.tail-pending", std::pair{"x", "x.partial.velto-audio"}},
        {"x.saving.tail-pending", std::pair{"x", "x.saving"}},
        {"x.velto-audio.tail-pending", std::pair{"x", "x.velto-audio"}},
        {".partial.velto-audio.tail-pending", std::nullopt},
        {"x.json.tail-pending", std::nullopt},
        {"x.velto-audio", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(tail_pending_base(c.name), c.base) << c.name;
}

// An owner folder the person placed elsewhere through a link is walked as any other, and so is a
// pending folder that is itself a link: velto writes its meetings there.
TEST_F(RecoveryTest, TheFoldersAreTheRootThenItsOwnerFoldersInOrderLinkedOnesAmongThem) {
    fs::create_directories(root / "user-bob");
    // Left out because its name does not start with user-; user-file below has the right start but
    // is no folder.
    fs::create_directories(root / "elsewhere");
    fs::create_directories(dir.path() / "outside");
    test::write_text(root / "user-file", "not a folder");
    std::vector<fs::path> expected{root, root / "user-ann", root / "user-bob"};
    // Links cannot be made everywhere, so this one is expected only where making it worked. It
    // sorts last.
    if (test::try_link(dir.path() / "outside", root / "user-link", true)) expected.push_back(root / "user-link");
    EXPECT_EQ(list_folder(root, ops), expected);
    const fs::path linked_root = dir.path() / "linked-pending";
    if (test::try_link(root, linked_root, true)) {
        EXPECT_EQ(list_folder(linked_root, ops).size(), expected.size());
        // The paths keep the name of the link and are not resolved to its target.
        EXPECT_EQ(list_folder(linked_root, ops)[1], linked_root / "user-ann");
    }
    // A root that cannot be listed is still returned itself, so the caller has that one folder to
    // walk.
    ops.fail(Op::List, "meetings-pending");
    EXPECT_EQ(list_folder(root, ops), std::vector<fs::path>{root});
}

TEST_F(RecoveryTest, RecordingsThatOpenAgainComeBackFromCantOpen) {
    const fs::path aside = folder / "cant-open";
    fs::create_directories(aside);
    for (const auto* id : {"mine", "foreign", "nobodys"}) record(id, aside);
    sealed(aside / "mine.velto-audio", {{4000}});
    test::write_sealed(aside / "foreign.velto-audio", other_key, "ann", {{4000}});
    // Without an owner in its record it is tried with the label alone, which its records need not match.
    PendingMeeting nobody;
    nobody.client_recording_id = "nobodys";
    ASSERT_TRUE(write_record(nobody, aside));
    sealed(aside / "nobodys.velto-audio", {{4000}});
    test::LogCapture log;
    // Counts the recordings brought back, here mine alone: foreign has the right owner but the
    // other key, nobodys the right key but no owner in its record.
    EXPECT_EQ(bring_back_openable(root, key, ops), 1u);
    EXPECT_TRUE(fs::exists(folder / "mine.velto-audio") && fs::exists(folder / "mine.json"));
    EXPECT_TRUE(fs::exists(aside / "foreign.velto-audio") && fs::exists(aside / "nobodys.velto-audio"));
    EXPECT_TRUE(log.contains("meeting mine: opens again on this Windows account; back from cant-open/"));
}

}  // namespace
}  // namespace velto::core::meeting
