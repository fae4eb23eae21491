/*
 * Runs the folder sweep and the calls remove_for and has_files_for on real files in a temporary
 * folder, then compares the names left behind. A file belongs to the group named by the part
 * before its first dot, and the sweep mode decides which groups go. Removals pass through a file
 * layer that can be told to fail by operation and name. A group that could not be fully removed
 * gets a .wipe file, which a later sweep takes as the order to finish. A fault stays set until
 * heal is called, so a test must heal before it expects success.
 */
#include "core/history/history_folder.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::core::history {
namespace {

namespace fs = std::filesystem;
using Op = test::FaultyFileOps::Op;

TEST(HistoryStem, KeepsSafeCharactersAndAvoidsDeviceNames) {
    struct Case {
        std::string id, stem;
    };
    // ASCII letters, digits and hyphens stay and the rest is dropped; an id with nothing left
    // becomes "unknown". The device name check runs after this filtering and ignores case: "c.o.n"
    // first becomes "con", then "id-con". COM10 passes because the reserved port names end in a
    // single digit.
    for (const auto& c : {Case{"auth0|Ab-9_x", "auth0Ab-9x"}, Case{"ÄÖ ü!?", "unknown"}, Case{"", "unknown"},
                          Case{"nul", "id-nul"}, Case{"LPT1", "id-LPT1"}, Case{"con", "id-con"},
                          Case{"Com7", "id-Com7"}, Case{"COM10", "COM10"}, Case{"c.o.n", "id-con"}})
        EXPECT_EQ(file_stem_for(c.id), c.stem) << c.id;
}

class HistoryFolderTest : public ::testing::Test {
protected:
    test::TempDir dir{"velto-history-folder"};
    test::FaultyFileOps ops;
    // Must be declared after dir, because its initial value is read from it.
    fs::path folder = dir.path();

    void make(std::initializer_list<const char*> names) {
        for (const char* n : names) test::write_text(folder / n, "x");
    }
    // The names come back as UTF-8 in byte order, since directory_iterator promises no order.
    // Expected lists have to be sorted the same way.
    std::vector<std::string> left() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) {
            const auto name = e.path().filename().u8string();
            out.emplace_back(name.begin(), name.end());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(HistoryFolderTest, EachModeRemovesItsGroups) {
    struct Case {
        SweepMode mode;
        std::optional<std::string_view> own;
        std::vector<std::string> left;
    };
    // OpenFor takes the groups of others but leaves ann.json. OpenForNobody and BeforeSave take
    // just the marked group, zed. RemovePerson takes ann with her .json and leaves zed, marked or
    // not. The name abc has no ending and dir.bin is a directory, so both stay in each mode.
    const std::vector<Case> cases = {
        {SweepMode::OpenFor, "me", {"abc", "ann.json", "dir.bin", "me.bin", "me.tmp"}},
        {SweepMode::OpenForNobody,
         std::nullopt,
         {"abc", "ann.bin", "ann.json", "ann.unreadable-5.bin", "dir.bin", "me.bin", "me.tmp"}},
        {SweepMode::BeforeSave,
         "me",
         {"abc", "ann.bin", "ann.json", "ann.unreadable-5.bin", "dir.bin", "me.bin", "me.tmp"}},
        {SweepMode::RemovePerson, "ann", {"abc", "dir.bin", "me.bin", "me.tmp", "zed.bin", "zed.x.wipe"}},
    };
    for (const auto& c : cases) {
        // The folder is the temporary directory itself, so create_directories has to bring it back
        // along with dir.bin.
        fs::remove_all(folder);
        fs::create_directories(folder / "dir.bin");
        make({"me.bin", "me.tmp", "ann.bin", "ann.unreadable-5.bin", "ann.json", "abc", "zed.bin", "zed.x.wipe"});
        sweep(folder, c.own, c.mode, ops);
        EXPECT_EQ(left(), c.left) << static_cast<int>(c.mode);
    }
}

TEST_F(HistoryFolderTest, OwnMarkedGroupAndFailedRemovals) {
    make({"me.bin", "me.wipe"});
    // BeforeSave spares the own group even when it is marked; OpenFor then clears the file and the
    // mark.
    sweep(folder, "me", SweepMode::BeforeSave, ops);
    EXPECT_EQ(left(), (std::vector<std::string>{"me.bin", "me.wipe"}));
    sweep(folder, "me", SweepMode::OpenFor, ops);
    EXPECT_TRUE(left().empty());

    // A file that cannot be removed leaves a mark; the next selecting sweep finishes the group.
    make({"ann.bin", "ann.tmp"});
    ops.fail(Op::Remove, "ann.bin", std::errc::device_or_resource_busy);
    {
        velto::test::LogCapture capture;
        sweep(folder, "me", SweepMode::OpenFor, ops);
        EXPECT_TRUE(capture.contains("dictation history removal: ResourceBusy"));
    }
    // ann.tmp is gone although ann.bin failed: one failed removal does not stop the rest of the
    // group.
    EXPECT_EQ(left(), (std::vector<std::string>{"ann.bin", "ann.wipe"}));
    ops.heal();
    sweep(folder, std::nullopt, SweepMode::OpenForNobody, ops);
    EXPECT_TRUE(left().empty());
}

TEST_F(HistoryFolderTest, OnlyFilesOfVeltosOwnNamesGoAndNothingThroughALink) {
    // A person's own files in the folder, or in the folder a linked "dictations" points to, stay.
    const std::vector<std::string> theirs = {"notes.json.bak", "photo.jpg", "secret.txt", "taxes.pdf",
                                             "thesis.docx",    "Ünï.bin",   "a b.bin",    "x.bin.old"};
    // Going through u8string makes the path read the bytes as UTF-8, not in the platform's narrow
    // encoding.
    for (const auto& name : theirs) test::write_text(folder / std::u8string(name.begin(), name.end()), "mine");
    make({"ann.bin", "ann.unreadable-17-2.bin", "zed.x.wipe"});
    // (Wine makes no links: there the names alone are tried.)
    std::error_code no_links;
    // The name bob.bin alone would be swept, but a link is left in place and its target is not
    // touched.
    fs::create_symlink(folder / "secret.txt", folder / "bob.bin", no_links);
    sweep(folder, "me", SweepMode::OpenFor, ops);
    auto expected = theirs;
    if (!no_links) expected.push_back("bob.bin");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left(), expected);
    EXPECT_TRUE(fs::exists(folder / "secret.txt"));

    const test::TempDir elsewhere{"velto-history-linked"};
    test::write_text(elsewhere / "thesis.docx", "mine");
    test::write_text(elsewhere / "ann.bin", "x");
    test::write_text(elsewhere / "notes.json", "mine");
    fs::create_directory_symlink(elsewhere.path(), folder / "dictations", no_links);
    if (no_links) GTEST_SKIP() << "no link can be made here: " << no_links.message();
    // A linked history folder is where the person placed velto's history: no sweep of others' files
    // runs there (a file of the person's may bear such a name), and Ann's own history goes with her
    // through the link; the person's own files stay, and so does the link.
    velto::test::LogCapture capture;
    // In a plain folder OpenFor for bob would have removed ann.bin.
    for (const auto mode : {SweepMode::OpenFor, SweepMode::OpenForNobody})
        sweep(folder / "dictations", "bob", mode, ops);
    EXPECT_TRUE(capture.contains("dictation history: the folder is not a plain folder (a link?)"));
    EXPECT_TRUE(fs::exists(elsewhere / "ann.bin"));
    remove_for(folder / "dictations", "ann", ops);
    EXPECT_FALSE(fs::exists(elsewhere / "ann.bin"));
    EXPECT_FALSE(has_files_for(folder / "dictations", "ann", ops));
    for (const char* name : {"thesis.docx", "notes.json"}) EXPECT_TRUE(fs::exists(elsewhere / name)) << name;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "dictations")));
}

TEST_F(HistoryFolderTest, RemoveForAndHasFilesFor) {
    EXPECT_FALSE(has_files_for(folder / "missing", "ann", ops));
    make({"ann.wipe"});
    EXPECT_TRUE(has_files_for(folder, "ann", ops));
    EXPECT_FALSE(has_files_for(folder, "bob", ops));
    make({"ann.bin", "ann.json", "bob.bin"});
    remove_for(folder, "ann", ops);
    EXPECT_EQ(left(), (std::vector<std::string>{"bob.bin"}));
    EXPECT_FALSE(has_files_for(folder, "ann", ops));
    ops.fail(Op::List, "");
    // The check before found nothing for ann, yet a failed listing answers true: when the folder
    // cannot be listed, files are assumed to be there.
    EXPECT_TRUE(has_files_for(folder, "ann", ops));
}

}  // namespace
}  // namespace velto::core::history
