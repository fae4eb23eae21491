/*
 * Checks that a lock file admits one holder at a time and vanishes on release, and that an open
 * file can be duplicated, flushed through the duplicate and shortened.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/file.h"
#include "tests/platform/windows/run_name.h"

namespace velto::platform {
namespace {

// Declare it before the locks and files inside it: locals are destroyed in reverse order, so the
// folder is removed after they are gone.
struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() / test::run_name("velto-lock-");
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

TEST(WindowsFileLock, ASecondHandleIsRefusedAndReleaseDeletesTheFile) {
    Folder dir;
    const auto path = dir.path / "r.recording.lock";
    auto first = try_lock_file(path);
    ASSERT_EQ(first.kind, LockTry::Kind::Locked) << first.error;
    EXPECT_EQ(try_lock_file(path).kind, LockTry::Kind::HeldElsewhere);
    first.lock->release();
    EXPECT_FALSE(std::filesystem::exists(path));
    auto again = try_lock_file(path);
    EXPECT_EQ(again.kind, LockTry::Kind::Locked) << again.error;
    // The parent folder does not exist, so the file cannot be made; that is reported apart from a
    // lock held elsewhere.
    EXPECT_EQ(try_lock_file(dir.path / "missing" / "x.lock").kind, LockTry::Kind::OpenFailed);
}

TEST(WindowsFileLock, ADuplicateHandleFlushesAndTheFileIsCutBack) {
    Folder dir;
    auto f = File::open(dir.path / "a", OpenMode::CreateTruncate);
    ASSERT_TRUE(f.has_value());
    // These calls return an error that is false when all went well.
    EXPECT_FALSE(f->write_at(0, "abcdef"));
    auto d = f->duplicate();
    ASSERT_TRUE(d.has_value()) << d.error().message();
    EXPECT_FALSE(d->flush());
    EXPECT_FALSE(f->truncate(3));
    EXPECT_EQ(f->size().value_or(0), 3u);
}

}  // namespace
}  // namespace velto::platform
