// The stores' door on what a person may have put at velto's names: a link or a second name at a
// file velto writes is never written through; whatever at one of velto's names does not read as
// velto's is set aside beside it with its bytes; a linked folder is walked only where its caller
// reads back its own files there; a sweep removes only the names it owns and says how many.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/store/file_ops.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::core::store {
namespace {

namespace fs = std::filesystem;

class FileOpsDoor : public ::testing::Test {
protected:
    test::TempDir dir{"velto-door"};
    FileOps ops;
    fs::path theirs = dir / "person/secret.txt";
    void SetUp() override {
        test::write_text(theirs, "my secret");
        // Wine makes no symbolic link: the Windows form's refusals are tested in its platform suite.
        if (!test::try_link(theirs, dir / "probe")) GTEST_SKIP() << "this system makes no symbolic link";
        fs::remove(dir / "probe");
    }
    std::string kept() const { return test::read_text(theirs); }
};

TEST_F(FileOpsDoor, WritingOverALinkSetsItAsideAndASecondNameKeepsTheirFile) {
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> plant;
    };
    const Case cases[] = {
        {"symbolic link", [&](const fs::path& at) { fs::create_symlink(theirs, at); }},
        {"hard link", [&](const fs::path& at) { fs::create_hard_link(theirs, at); }},
    };
    for (const auto& c : cases) {
        const fs::path target = dir / ("abc-" + std::to_string(&c - cases) + ".bin");
        c.plant(target);
        EXPECT_FALSE(write_replacing(ops, target, "sealed")) << c.what;
        EXPECT_EQ(kept(), "my secret") << c.what;
        EXPECT_EQ(test::read_text(target), "sealed") << c.what;
        // A link is the person's: it is set aside beside the name, the link itself, never replaced.
        std::size_t aside = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (is_set_aside_name(e.path().filename().string())) {
                ++aside;
                EXPECT_EQ(fs::read_symlink(e.path()), theirs) << c.what;
                fs::remove(e.path());
            }
        EXPECT_EQ(aside, c.what == "symbolic link" ? 1u : 0u) << c.what;
        // The plain write and the append refuse such a name rather than replace it.
        fs::remove(target);
        c.plant(target);
        EXPECT_TRUE(ops.write(target, "x", Flush::No)) << c.what;
        EXPECT_TRUE(ops.append(target, "x", Flush::No)) << c.what;
        EXPECT_EQ(kept(), "my secret") << c.what;
    }
    // The old fixed temporary names are no longer opened: a link there stays as it was.
    fs::create_symlink(theirs, dir / "abc.tmp");
    EXPECT_FALSE(write_replacing(ops, dir / "abc.json", "{}", "abc.tmp"));
    EXPECT_EQ(kept(), "my secret");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "abc.tmp")));
    // ...and no temporary is left beside the file.
    std::size_t names = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) names += e.path().filename() != "person";
    EXPECT_EQ(names, 4u);  // abc-0.bin, abc-1.bin, abc.tmp, abc.json
}

TEST_F(FileOpsDoor, ALinkedFolderIsNeverListedSweptOrRemoved) {
    fs::create_directory_symlink(theirs.parent_path(), dir / "dictation-totals");
    test::write_text(theirs.parent_path() / "budget.json", "b");
    test::LogCapture log;
    EXPECT_EQ(ops.list(dir / "dictation-totals").error(), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(ops.remove_tree(dir / "dictation-totals"), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(remove_own_files(
                  ops, dir / "dictation-totals", [](std::string_view) { return true; }, "velto_core::store", "totals",
                  "files"),
              0u);
    EXPECT_EQ(kept(), "my secret");
    EXPECT_EQ(test::read_text(theirs.parent_path() / "budget.json"), "b");
    EXPECT_TRUE(log.contains("totals: the folder is a link"));
    EXPECT_FALSE(log.contains("secret"));
    // Its own names are still read and written through it: the person's choice of place.
    EXPECT_FALSE(write_replacing(ops, dir / "dictation-totals/u1.json", "{}"));
    EXPECT_EQ(ops.read(dir / "dictation-totals/u1.json").value_or("?"), "{}");
}

TEST_F(FileOpsDoor, ASweepRemovesOnlyItsOwnPlainFilesAndCountsThem) {
    const fs::path folder = dir / "crash-reports";
    test::write_text(folder / "1.json", "a");
    test::write_text(folder / "2.json", "a");
    test::write_text(folder / "notes.txt", "mine");
    fs::create_symlink(theirs, folder / "3.json");
    fs::create_directory(folder / "4.json");
    test::LogCapture log;
    const auto removed = remove_own_files(
        ops, folder, [](std::string_view name) { return extension_of(name) == "json"; }, "velto_core::store",
        "crash reports", "reports");
    EXPECT_EQ(removed, 2u);
    EXPECT_TRUE(log.contains("crash reports: removed 2 reports"));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "3.json")));
    EXPECT_TRUE(fs::is_directory(folder / "4.json"));
    EXPECT_EQ(kept(), "my secret");
}

// One rule for every name of velto's, in the data folder and a linked folder alike: what does not
// read as velto's file moves aside beside it, bytes and all, and the name reads as free.
TEST_F(FileOpsDoor, WhatDoesNotReadAsVeltosIsSetAsideWithItsBytesAndTheNameReadsAsFree) {
    const auto velto_json = [](std::string_view bytes) { return bytes.starts_with("{"); };
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> plant;
    };
    const Case cases[] = {
        {"someone else's bytes", [](const fs::path& at) { test::write_text(at, "[\"person watch\"]"); }},
        {"a link to their file", [&](const fs::path& at) { fs::create_symlink(theirs, at); }},
        {"a folder", [](const fs::path& at) { test::write_text(at / "inside.txt", "theirs"); }},
        {"a file past the limit", [](const fs::path& at) { test::write_text(at, "{" + std::string(200, ' ') + "}"); }},
#ifndef _WIN32
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
#endif
    };
    for (const auto& c : cases) {
        const fs::path folder = dir / ("case-" + std::to_string(&c - cases));
        fs::create_directories(folder);
        const fs::path name = folder / "notes-watch.json";
        c.plant(name);
        test::LogCapture log;
        const auto read = read_own(ops, name, velto_json, "velto_core::store", "notes watch", 100);
        ASSERT_FALSE(read) << c.what;
        EXPECT_EQ(read.error().kind, base::ReadFailure::Missing) << c.what;
        EXPECT_FALSE(exists(ops, name)) << c.what;
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(folder)) aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u) << c.what;
        EXPECT_TRUE(is_set_aside_name(aside[0].filename().string())) << aside[0];
        EXPECT_TRUE(log.contains("notes watch: ")) << c.what;
        EXPECT_TRUE(log.contains("set aside as notes-watch.json.unreadable-")) << c.what;
        // Velto's own file takes the free name; what was there keeps its bytes beside it.
        EXPECT_FALSE(write_replacing(ops, name, "{}")) << c.what;
        EXPECT_EQ(test::read_text(name), "{}");
        if (c.what == "someone else's bytes") {
            EXPECT_EQ(test::read_text(aside[0]), "[\"person watch\"]");
        }
    }
    EXPECT_EQ(kept(), "my secret");

    // Velto's own bytes and a missing file are read as they are; nothing moves.
    test::write_text(dir / "own.json", "{}");
    EXPECT_EQ(read_own(ops, dir / "own.json", velto_json, "velto_core::store", "own").value_or("?"), "{}");
    EXPECT_EQ(read_own(ops, dir / "none.json", velto_json, "velto_core::store", "own").error().kind,
              base::ReadFailure::Missing);
    EXPECT_FALSE(exists(ops, dir / "none.json"));

    // When the name cannot be freed, the read says Unreadable and the bytes stay where they are.
    test::FaultyFileOps faulty;
    faulty.fail(test::FaultyFileOps::Op::RenameNoReplace, "stuck.json");
    test::write_text(dir / "stuck.json", "theirs");
    EXPECT_EQ(read_own(faulty, dir / "stuck.json", velto_json, "velto_core::store", "stuck").error().kind,
              base::ReadFailure::Unreadable);
    EXPECT_EQ(test::read_text(dir / "stuck.json"), "theirs");
    // ...and a link there cannot be replaced by a write either.
    fs::create_symlink(theirs, dir / "stuck.json.link");
    faulty.fail(test::FaultyFileOps::Op::RenameNoReplace, "stuck.json.link");
    EXPECT_TRUE(write_replacing(faulty, dir / "stuck.json.link", "{}"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "stuck.json.link")));
    EXPECT_EQ(kept(), "my secret");
}

// A caller that reads back its own files in a folder the person placed elsewhere lists and sweeps
// them through the link; whatever else lies there stays, and so does the link.
TEST_F(FileOpsDoor, ALinkedFolderIsWalkedForItsOwnFilesWhenItsCallerSaysSo) {
    const fs::path place = theirs.parent_path();
    test::write_text(place / "1-2.velto-retry", "take");
    test::write_text(place / "budget.json", "b");
    fs::create_symlink(theirs, place / "3-4.velto-retry");
    fs::create_directory_symlink(place, dir / "user-ann");
    const auto listed = ops.list(dir / "user-ann", FollowLinks::Yes);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 4u);
    test::LogCapture log;
    const auto own = [](std::string_view name) { return extension_of(name) == "velto-retry"; };
    EXPECT_EQ(
        remove_own_files(ops, dir / "user-ann", own, "velto_core::store", "held takes", "takes", FollowLinks::Yes), 1u);
    EXPECT_TRUE(log.contains("held takes: removed 1 takes"));
    EXPECT_FALSE(fs::exists(place / "1-2.velto-retry"));
    EXPECT_EQ(test::read_text(place / "budget.json"), "b");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(place / "3-4.velto-retry")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "user-ann")));
    EXPECT_EQ(kept(), "my secret");
}

TEST_F(FileOpsDoor, ReadsStopAtTheirLimitAndRefuseSpecialFiles) {
    test::write_text(dir / "big.json", std::string(100, 'x'));
    EXPECT_EQ(ops.read(dir / "big.json", 100).value_or("?").size(), 100u);
    EXPECT_EQ(ops.read(dir / "big.json", 99).error().code, std::errc::file_too_large);
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    EXPECT_EQ(ops.read(dir / "fifo.json").error().kind, base::ReadFailure::Unreadable);
    fs::create_symlink("/dev/zero", dir / "zero.json");
    EXPECT_EQ(ops.read(dir / "zero.json").error().kind, base::ReadFailure::Unreadable);
#endif
}

}  // namespace
}  // namespace velto::core::store
