#include "core/base/atomic_file.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <future>

#include "tests/support/heap_use.h"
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

#if !defined(_WIN32)
// A file costs its size once to read, and one larger than its reader's limit costs nothing: a
// sparse file of 200 MB is refused before a byte of it is read.
TEST(AtomicFile, ReadingCostsTheFilesSizeOnceAndALargerOneNothing) {
    test::TempDir dir;
    const std::size_t size = 3u << 20;
    test::write_text(dir / "three", std::string(size, 'x'));
    test::write_sparse(dir / "sparse", 200'000'000);
    std::string got;
    const auto use = test::heap_use_of([&] { got = read_file(dir / "three").value(); });
    EXPECT_EQ(got.size(), size);
    const auto refused = test::heap_use_of(
        [&] {
            const auto read = read_file(dir / "sparse", 1u << 20);
            ASSERT_FALSE(read.has_value());
            EXPECT_TRUE(is_too_large(read.error()));
            EXPECT_EQ(read.error().kind, ReadFailure::Unreadable);
        },
        "refused");
    if (!use || !refused) GTEST_SKIP() << "the heap is counted only under AddressSanitizer";
    EXPECT_LT(use->peak, size + size / 8);
    EXPECT_LT(refused->peak, 16u << 10);
}

TEST(AtomicFile, AFifoOrADeviceIsNoFileToReadAndDoesNotWait) {
    // A FIFO would wait for a writer for good, /dev/zero never ends: neither is read, at once.
    test::TempDir dir;
    const auto fifo = dir / "settings.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.json");
    for (const auto& path : {fifo, dir / "zero.json"}) {
        auto read = std::async(std::launch::async, [path] { return read_file(path); });
        if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << path << " is waited on";
            // Lets a waiting open go, so that the test ends.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            continue;
        }
        const auto got = read.get();
        ASSERT_FALSE(got) << path;
        EXPECT_EQ(got.error().kind, ReadFailure::Unreadable) << path;
    }
}
#endif

TEST(AtomicFile, NamedTemporaryIsMadeNewAndNeverOpensWhatIsAtItsName) {
    test::TempDir dir;
    const auto path = dir / "settings.json";
    // What an earlier crash left, a second name of someone's file, and a link to another: none is
    // opened, each keeps its bytes; the temporary is a new name of the same start.
    test::write_text(dir / "settings.77.tmp", "left by a crash");
    test::write_text(dir / "theirs.txt", "their bytes");
    ASSERT_TRUE(write_file_atomic(path, "one", {.temp_name = "settings.77.tmp"}));
    std::filesystem::remove(dir / "settings.77.tmp");
    std::filesystem::create_hard_link(dir / "theirs.txt", dir / "settings.77.tmp");
    ASSERT_TRUE(write_file_atomic(path, "two", {.temp_name = "settings.77.tmp"}));
    std::filesystem::remove(dir / "settings.77.tmp");
    if (test::try_link(dir / "theirs.txt", dir / "settings.77.tmp")) {  // wine makes none
        ASSERT_TRUE(write_file_atomic(path, "new", {.temp_name = "settings.77.tmp"}));
    } else {
        ASSERT_TRUE(write_file_atomic(path, "new"));
    }
    EXPECT_EQ(test::read_text(path), "new");
    EXPECT_EQ(test::read_text(dir / "theirs.txt"), "their bytes");
    std::size_t temporaries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        temporaries += is_temp_name_of(e.path().filename().string(), "settings.77.tmp");
    EXPECT_EQ(temporaries, 0u);
}

}  // namespace
}  // namespace velto::core::base
