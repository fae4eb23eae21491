// The stores' door on what a person may have put at velto's names: a link or a second name at a
// file velto writes is replaced, never written through; a linked folder is never walked or
// emptied; a sweep removes only the names it owns and says how many.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/store/file_ops.h"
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

TEST_F(FileOpsDoor, WritingOverALinkOrASecondNameReplacesTheNameAndKeepsTheirFile) {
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
