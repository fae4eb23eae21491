/*
 * Drives moves of a single file and of a whole recording between an owner folder and its outcome
 * folders, through file operations that can be told to refuse a chosen step on a chosen file name.
 * The file tests put real files in a temporary folder and compare the names and contents left on
 * both sides. The rule under test is that a refused move takes no audio or record away from where
 * it was. Refusals add up until heal() is called, so their order within a test matters.
 */
#include "core/meeting/file_moves.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/meeting/lists.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::core::meeting {
namespace {

namespace fs = std::filesystem;
using Op = test::FaultyFileOps::Op;

class FileMovesTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-moves"};
    fs::path folder = dir.path() / "user-ann";
    fs::path failed = folder / "failed";
    test::FaultyFileOps ops;

    FileMovesTest() { fs::create_directories(failed); }
    // Writes files of recording "r" whose content is their own name.
    void put(const fs::path& in, std::initializer_list<std::string_view> suffixes) {
        for (auto s : suffixes) test::write_text(in / ("r" + std::string(s)), "r" + std::string(s));
    }
    // Lists regular files only, so the failed folder inside the owner folder does not show up, and
    // sorts them because directory order is not fixed. A folder that does not exist gives an empty
    // list instead of an exception.
    static std::vector<std::string> names(const fs::path& in) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(in, ec))
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        std::ranges::sort(out);
        return out;
    }
};

TEST_F(FileMovesTest, MoveFileNeverReplacesAndNeverLosesTheFile) {
    test::write_text(folder / "a", "a");
    test::write_text(folder / "b", "b");
    EXPECT_EQ(move_file(folder / "a", folder / "b", ops), std::errc::file_exists);
    EXPECT_EQ(test::read_text(folder / "a"), "a");
    EXPECT_EQ(test::read_text(folder / "b"), "b");

    // The old name will not go: the new one goes again and the file keeps its old name.
    ops.fail(Op::Remove, "a");
    test::LogCapture log;
    EXPECT_EQ(move_file(folder / "a", folder / "c", ops), std::errc::permission_denied);
    EXPECT_EQ(test::read_text(folder / "a"), "a");
    EXPECT_FALSE(fs::exists(folder / "c"));
    EXPECT_FALSE(log.contains("could not let go"));
    // Neither name goes: both stay, and the log says so.
    ops.fail(Op::Remove, "c");
    // The refusal for a still holds, so now neither the old name nor the new link will go.
    EXPECT_EQ(move_file(folder / "a", folder / "c", ops), std::errc::permission_denied);
    EXPECT_TRUE(log.contains("move: a file could not let go of its old name"));
    EXPECT_TRUE(fs::exists(folder / "a") && fs::exists(folder / "c"));
    ops.heal();
    fs::remove(folder / "c");

    // Without links (another volume, a file system without them) it renames, still never replacing.
    ops.fail(Op::Link, "a", std::errc::operation_not_supported);
    EXPECT_EQ(move_file(folder / "a", folder / "b", ops), std::errc::file_exists);
    EXPECT_EQ(test::read_text(folder / "b"), "b");
    EXPECT_FALSE(move_file(folder / "a", folder / "d", ops));
    EXPECT_EQ(test::read_text(folder / "d"), "a");
    EXPECT_FALSE(fs::exists(folder / "a"));
    EXPECT_EQ(ops.count(Op::RenameNoReplace), 1u);
}

TEST_F(FileMovesTest, ARecordingComesBackFromAsideWhollyOrNotAtAll) {
    // Only its audio and record: just those two come back.
    put(failed, {".velto-audio", ".json"});
    EXPECT_TRUE(move_back_from_aside(failed, folder, "r", ops));
    EXPECT_EQ(names(folder), (std::vector<std::string>{"r.json", "r.velto-audio"}));
    EXPECT_TRUE(names(failed).empty());

    // A record of that name in both folders: nothing moves.
    fs::remove(folder / "r.velto-audio");
    put(failed, {".velto-audio", ".json"});
    test::LogCapture log;
    EXPECT_FALSE(move_back_from_aside(failed, folder, "r", ops));
    EXPECT_TRUE(log.contains("meeting r: its folder has files of that name already; it stays aside"));
    EXPECT_EQ(names(failed), (std::vector<std::string>{"r.json", "r.velto-audio"}));
    EXPECT_EQ(names(folder), (std::vector<std::string>{"r.json"}));
    fs::remove(folder / "r.json");

    // The third move fails: the first two go back aside.
    put(failed, {".partial.velto-audio", ".tail"});
    // Both ways of moving r.json are refused, by link and by rename; refusing one could leave the
    // other to carry it over.
    ops.fail(Op::Link, "r.json");
    ops.fail(Op::RenameNoReplace, "r.json");
    EXPECT_FALSE(move_back_from_aside(failed, folder, "r", ops));
    EXPECT_TRUE(log.contains("meeting r: could not move r.json back: "));
    EXPECT_EQ(names(failed).size(), 4u);
    EXPECT_TRUE(names(folder).empty());
}

TEST_F(FileMovesTest, MovingToAnOutcomeFolderMovesTheRecordingAndNothingElse) {
    put(folder, {".velto-audio", ".json", ".resume", ".lock", ".recording.lock"});
    add_awaiting_agree("r");
    test::LogCapture log;
    // r.resume ends in neither folder: it is dropped, while both lock files stay behind. The
    // fixture makes only failed/, so too-short/ is created by the move.
    EXPECT_TRUE(move_to_outcome(folder, "r", kTooShortFolder, ops));
    EXPECT_EQ(names(folder / "too-short"), (std::vector<std::string>{"r.json", "r.velto-audio"}));
    EXPECT_EQ(names(folder), (std::vector<std::string>{"r.lock", "r.recording.lock"}));
    EXPECT_TRUE(log.records().empty());
    EXPECT_TRUE(awaiting_agree().empty());

    // A pending tail reaches the tail file first, which travels with the recording.
    put(folder, {".partial.velto-audio", ".partial.velto-audio.tail-pending"});
    EXPECT_TRUE(move_to_outcome(folder, "r", kFailedFolder, ops));
    EXPECT_EQ(names(failed), (std::vector<std::string>{"r.partial.velto-audio", "r.tail"}));
    // put() writes the name as content, so this shows that the pending file's bytes arrived under
    // the new name.
    EXPECT_EQ(test::read_text(failed / "r.tail"), "r.partial.velto-audio.tail-pending");
}

TEST_F(FileMovesTest, ATakenNameOrAFolderThatWillNotComeLeavesTheRecordingWhole) {
    put(folder, {".velto-audio", ".json", ".resume"});
    put(failed, {".velto-audio"});
    test::LogCapture log;
    EXPECT_FALSE(move_to_outcome(folder, "r", kFailedFolder, ops));
    EXPECT_TRUE(log.contains("meeting r: failed/ has a r.velto-audio already; this one stays where it is"));
    // The refused move still drops r.resume, and r.json stays although its own name was free in
    // failed/.
    EXPECT_EQ(names(folder), (std::vector<std::string>{"r.json", "r.velto-audio"}));
    EXPECT_FALSE(fs::exists(failed / "r.json"));

    // Put back to see that it also goes when the folder cannot be created.
    test::write_text(folder / "r.resume", "");
    ops.fail(Op::CreateDirectories, "cant-open");
    EXPECT_FALSE(move_to_outcome(folder, "r", kCantOpenFolder, ops));
    EXPECT_TRUE(log.contains("meeting r: cannot create cant-open/: "));
    EXPECT_FALSE(fs::exists(folder / "r.resume"));
    EXPECT_EQ(names(folder), (std::vector<std::string>{"r.json", "r.velto-audio"}));
}

// Runs eight rounds, two operations by four files. With the removal of r.json refused, for
// example, the owner folder keeps all four files and failed/ holds r.json alone, because the
// refusal goes by file name and so also hits the undoing of the new link.
TEST_F(FileMovesTest, EveryFailingStepOfAMoveLeavesEachFileInExactlyOnePlace) {
    const std::vector<std::string_view> suffixes = {".velto-audio", ".json", ".partial.velto-audio", ".tail"};
    for (auto op : {Op::Link, Op::Remove}) {
        for (auto failing : suffixes) {
            SCOPED_TRACE(std::string(failing) + (op == Op::Link ? " link" : " remove"));
            // Takes failed/ along, which lies inside, so no file of the last round can pass for
            // one moved in this round.
            fs::remove_all(folder);
            fs::create_directories(folder);
            for (auto s : suffixes) test::write_text(folder / ("r" + std::string(s)), "r" + std::string(s));
            // Without this the refusals of earlier rounds would stay in force and more than one
            // file would refuse.
            ops.heal();
            ops.fail(op, "r" + std::string(failing));
            if (op == Op::Link) ops.fail(Op::RenameNoReplace, "r" + std::string(failing));
            EXPECT_FALSE(move_to_outcome(folder, "r", kFailedFolder, ops));
            for (auto s : suffixes) {
                const std::string name = "r" + std::string(s);
                EXPECT_TRUE(fs::exists(folder / name)) << name;
                // A name whose deletion fails in both folders stays under both (and says so).
                EXPECT_EQ(fs::exists(failed / name), op == Op::Remove && s == failing) << name;
                EXPECT_EQ(test::read_text(folder / name), name);
            }
        }
    }
}

// The limit is 32,044 bytes: 44 for a WAV header and 32,000 for one second of audio, so 32,043 is
// too short. Size stops counting for a name that ends in -rest, or in -part and digits, with
// something in front: abc-part3 passes at 100 bytes, while abc-partx, abc-part and -part3 do not.
TEST(TooShortToSend, UnderASecondIsTooShortUnlessItIsAPartOrTheRest) {
    const struct {
        std::string_view name;
        std::uint64_t size;
        bool too_short;
    } cases[] = {
        {"abc", 32'043, true},   {"abc", 32'044, false}, {"abc-part3", 100, false}, {"abc-partx", 100, true},
        {"abc-part", 100, true}, {"-part3", 100, true},  {"abc-rest", 100, false},  {"a-part1-part22", 5, false},
    };
    for (const auto& c : cases) EXPECT_EQ(too_short_to_send(c.name, c.size), c.too_short) << c.name << " " << c.size;
}

}  // namespace
}  // namespace velto::core::meeting
