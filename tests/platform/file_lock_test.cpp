#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "tests/support/temp_dir.h"

namespace velto::platform {
namespace {

TEST(FileLock, OneHolderAtATimeAndReleaseDeletesTheFile) {
    test::TempDir dir;
    const auto path = dir / "r.recording.lock";
    test::write_text(path, "kept");
    auto first = try_lock_file(path);
    ASSERT_EQ(first.kind, LockTry::Kind::Locked) << first.error;
    EXPECT_EQ(test::read_text(path), "kept");  // never emptied
    EXPECT_EQ(try_lock_file(path).kind, LockTry::Kind::HeldElsewhere);
    FileLock moved = std::move(*first.lock);
    EXPECT_TRUE(moved.held());
    moved.release();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(try_lock_file(path).kind, LockTry::Kind::Locked);
    EXPECT_EQ(try_lock_file(dir / "missing" / "x.lock").kind, LockTry::Kind::OpenFailed);
}

TEST(FileDuplicate, ASecondHandleFlushesTheSameFile) {
    test::TempDir dir;
    auto f = File::open(dir / "a", OpenMode::CreateTruncate);
    ASSERT_TRUE(f.has_value());
    auto d = f->duplicate();
    ASSERT_TRUE(d.has_value());
    EXPECT_FALSE(f->write_at(0, "abcdef"));
    EXPECT_FALSE(d->flush());
    EXPECT_FALSE(d->truncate(3));
    EXPECT_EQ(test::read_text(dir / "a"), "abc");
}

}  // namespace
}  // namespace velto::platform
