// The file layer's behaviour, the same on both systems: this file is built into the Linux platform
// suite and into the Windows suite that runs under wine.
#include "platform/file.h"
#include "platform/file_link.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <random>

namespace velto::platform {
namespace {

namespace fs = std::filesystem;

// A folder of its own under the temp folder, named by time and chance (never by process id, which
// wine hands out again), removed at the end.
class FileTest : public testing::Test {
protected:
    void SetUp() override {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() /
               ("velto-file-" + std::to_string(stamp) + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path at(const std::string& name) const { return dir_ / name; }
    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    fs::path dir_;
};

std::string read_all(File& f) {
    std::string out;
    std::array<char, 3> buf{};  // small on purpose: several reads
    for (;;) {
        auto n = f.read(buf);
        EXPECT_TRUE(n) << n.error().message();
        if (!n || *n == 0) return out;
        out.append(buf.data(), *n);
    }
}

TEST_F(FileTest, OpenModesCreateKeepEmptyOrRefuseAsNamed) {
    struct Case {
        OpenMode mode;
        bool present;
        std::error_code error;    // what open gives, when it fails
        std::string after_write;  // the file after writing "new" (when it opened)
    };
    const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
    const Case cases[] = {
        {OpenMode::Read, false, missing, ""},
        {OpenMode::ReadWrite, false, missing, ""},
        {OpenMode::WriteExisting, false, missing, ""},
        {OpenMode::TruncateExisting, false, missing, ""},
        {OpenMode::WriteExisting, true, {}, "new data"},  // written over from the start
        {OpenMode::TruncateExisting, true, {}, "new"},
        {OpenMode::CreateTruncate, false, {}, "new"},
        {OpenMode::CreateTruncate, true, {}, "new"},
        {OpenMode::CreateExclusive, false, {}, "new"},
        {OpenMode::CreateExclusive, true, std::make_error_code(std::errc::file_exists), ""},
        {OpenMode::Append, false, {}, "new"},
        {OpenMode::Append, true, {}, "old datanew"},
    };
    int i = 0;
    for (const auto& c : cases) {
        const fs::path p = at("case" + std::to_string(i++));
        if (c.present) put(p, "old data");
        auto f = File::open(p, c.mode);
        if (c.error) {
            ASSERT_FALSE(f) << i;
            EXPECT_EQ(f.error(), c.error) << i << ": " << f.error().message();
            continue;
        }
        ASSERT_TRUE(f) << i << ": " << f.error().message();
        ASSERT_FALSE(f->write_all("new")) << i;
        ASSERT_FALSE(f->close()) << i;
        EXPECT_EQ(contents(p), c.after_write) << i;
    }
}

TEST_F(FileTest, PositionedReadsAndWritesLeaveTheRestAlone) {
    auto f = File::open(at("f"), OpenMode::CreateTruncate);
    ASSERT_TRUE(f);
    ASSERT_FALSE(f->write_all("0123456789"));
    ASSERT_FALSE(f->write_at(3, "abc"));
    ASSERT_FALSE(f->write_at(12, "end"));  // past the end: the gap reads as zeros
    EXPECT_EQ(f->size().value(), 15u);
    std::array<char, 4> buf{};
    EXPECT_EQ(f->read_at(2, buf).value(), 4u);
    EXPECT_EQ(std::string(buf.data(), 4), "2abc");
    EXPECT_EQ(f->read_at(13, buf).value(), 2u);
    EXPECT_EQ(f->read_at(15, buf).value(), 0u);  // at the end
    ASSERT_FALSE(f->truncate(5));
    EXPECT_EQ(f->size().value(), 5u);
    ASSERT_FALSE(f->flush());
    ASSERT_FALSE(f->close());
    EXPECT_FALSE(f->is_open());
    EXPECT_FALSE(f->close());  // twice is harmless
    EXPECT_EQ(contents(at("f")), "012ab");

    auto again = File::open(at("f"), OpenMode::Read);
    ASSERT_TRUE(again);
    EXPECT_EQ(read_all(*again), "012ab");
}

TEST_F(FileTest, AppendGoesToTheEndWhateverElseWrote) {
    auto log = File::open(at("log"), OpenMode::Append);
    ASSERT_TRUE(log);
    ASSERT_FALSE(log->write_all("one\n"));
    {
        auto other = File::open(at("log"), OpenMode::Append);
        ASSERT_TRUE(other);
        ASSERT_FALSE(other->write_all("two\n"));
    }
    ASSERT_FALSE(log->write_all("three\n"));
    EXPECT_EQ(log->size().value(), 14u);
    ASSERT_FALSE(log->flush());
    // An open log can be renamed aside, and writing goes on into the renamed file.
    ASSERT_FALSE(replace_by_rename(at("log"), at("old.log")));
    ASSERT_FALSE(log->write_all("four\n"));
    ASSERT_FALSE(log->close());
    EXPECT_EQ(contents(at("old.log")), "one\ntwo\nthree\nfour\n");
    EXPECT_FALSE(fs::exists(at("log")));
}

TEST_F(FileTest, ReplaceByRenameOverwritesAndReportsAMissingSource) {
    put(at("new"), "new");
    put(at("target"), "old");
    ASSERT_FALSE(replace_by_rename(at("new"), at("target")));
    EXPECT_EQ(contents(at("target")), "new");
    EXPECT_FALSE(fs::exists(at("new")));
    EXPECT_EQ(replace_by_rename(at("new"), at("target")), std::errc::no_such_file_or_directory);
}

TEST_F(FileTest, PathStatusTellsFilesFoldersLinksAndMissing) {
    put(at("file"), "12345");
    fs::create_directory(at("folder"));
    auto file = path_status(at("file"), FollowLinks::No);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, PathKind::File);
    EXPECT_EQ(file->size, 5u);
    EXPECT_EQ(path_status(at("folder"), FollowLinks::No).value().kind, PathKind::Directory);
    EXPECT_EQ(path_status(at("none"), FollowLinks::No).error(), std::errc::no_such_file_or_directory);

    std::error_code ec;
    fs::create_symlink(at("file"), at("link"), ec);
    if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
    EXPECT_EQ(path_status(at("link"), FollowLinks::No).value().kind, PathKind::Link);
    auto followed = path_status(at("link"), FollowLinks::Yes);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->kind, PathKind::File);
    EXPECT_EQ(followed->size, 5u);
}

TEST_F(FileTest, SecondNamesAndNonReplacingRenamesNeverOverwrite) {
    put(at("a"), "first");
    put(at("b"), "second");
    // A rename onto a taken name fails and both keep their bytes.
    EXPECT_EQ(rename_no_replace(at("a"), at("b")), std::errc::file_exists);
    EXPECT_EQ(contents(at("a")), "first");
    EXPECT_EQ(contents(at("b")), "second");
    EXPECT_EQ(hard_link(at("a"), at("b")), std::errc::file_exists);
    EXPECT_EQ(contents(at("b")), "second");
    // A link, then the old name's removal, leaves the file under its new name only.
    EXPECT_FALSE(hard_link(at("a"), at("c")));
    EXPECT_EQ(contents(at("c")), "first");
    fs::remove(at("a"));
    EXPECT_EQ(contents(at("c")), "first");
    EXPECT_FALSE(rename_no_replace(at("c"), at("d")));
    EXPECT_FALSE(fs::exists(at("c")));
    EXPECT_EQ(contents(at("d")), "first");
    EXPECT_EQ(rename_no_replace(at("missing"), at("e")), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace velto::platform
