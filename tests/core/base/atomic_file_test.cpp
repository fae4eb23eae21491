#include "core/base/atomic_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace velto::core::base {
namespace {

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFiles) {
    test::TempDir dir;
    const auto path = dir / "sub/settings.json";
    ASSERT_TRUE(write_file_atomic(path, "first"));
    ASSERT_TRUE(write_file_atomic(path, "second"));
    EXPECT_EQ(test::read_text(path), "second");
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(path.parent_path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
#if !defined(_WIN32)  // Windows files carry an access list, not mode bits
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(path).permissions() & perms::mask, perms::owner_read | perms::owner_write);
#endif
}

TEST(AtomicFile, ReadTellsMissingFromUnreadable) {
    test::TempDir dir;
    auto missing = read_file(dir / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ReadFailure::Missing);
    auto folder = read_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, ReadFailure::Unreadable);
    auto fails = write_file_atomic(dir / "nope/inside", "x", {.create_parents = false});
    EXPECT_FALSE(fails);
}

TEST(AtomicFile, NamedTemporaryReusesOneLeftBehind) {
    test::TempDir dir;
    const auto path = dir / "settings.json";
    test::write_text(dir / "settings.77.tmp", "left by a crash, longer than the new text");
    ASSERT_TRUE(write_file_atomic(path, "new", {.temp_name = "settings.77.tmp"}));
    EXPECT_EQ(test::read_text(path), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.77.tmp"));
}

}  // namespace
}  // namespace velto::core::base
