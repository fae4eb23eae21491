// What a file open refuses on Linux: a final link (to a file of the person's, to /dev/zero), a
// FIFO that nobody writes to, a device, and a file of two names for every mode that writes into
// it; each refused without a byte of what it names changing, and without waiting.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/dev_shell/cookie_jar.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/link_schemes.h"
#include "tests/support/temp_dir.h"

namespace velto::platform {
namespace {

namespace fs = std::filesystem;

struct Planted {
    std::string what;
    // Puts the thing at `at`; the person's own file, when there is one, is `theirs`.
    std::function<void(const fs::path& at, const fs::path& theirs)> plant;
    std::errc refused;
    // A FIFO opened for writing with no reader fails at the open itself (ENXIO): refused as well.
    std::errc or_refused = std::errc::no_such_device_or_address;
};

TEST(FileDoor, EveryModeRefusesLinksSpecialFilesAndSecondNamesAndLeavesThemAlone) {
    const Planted planted[] = {
        {"link to a file", [](const fs::path& at, const fs::path& theirs) { fs::create_symlink(theirs, at); },
         std::errc::too_many_symbolic_link_levels},
        {"link to /dev/zero", [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); },
         std::errc::too_many_symbolic_link_levels},
        {"FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         std::errc::invalid_argument},
        {"link to a folder",
         [](const fs::path& at, const fs::path& theirs) { fs::create_directory_symlink(theirs.parent_path(), at); },
         std::errc::too_many_symbolic_link_levels},
    };
    const OpenMode modes[] = {OpenMode::Read,           OpenMode::ReadWrite,
                              OpenMode::WriteExisting,  OpenMode::TruncateExisting,
                              OpenMode::CreateTruncate, OpenMode::Append};
    for (const auto& p : planted) {
        for (const OpenMode mode : modes) {
            test::TempDir dir{"velto-door"};
            const fs::path theirs = dir / "person/thesis.docx";
            test::write_text(theirs, "chapter one");
            const fs::path at = dir / "velto.log";
            p.plant(at, theirs);
            auto file = File::open(at, mode);
            ASSERT_FALSE(file) << p.what << " mode " << static_cast<int>(mode);
            EXPECT_TRUE(file.error() == p.refused || (p.what == "FIFO" && file.error() == p.or_refused))
                << p.what << " " << file.error().message();
            EXPECT_EQ(test::read_text(theirs), "chapter one") << p.what;
        }
    }
    // A device by its own name: no link, still not a file.
    auto zero = File::open("/dev/zero", OpenMode::Read);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error(), std::errc::invalid_argument);
    // A link may be followed where the caller asks for it.
    test::TempDir dir{"velto-door"};
    test::write_text(dir / "real", "x");
    fs::create_symlink(dir / "real", dir / "link");
    EXPECT_TRUE(File::open(dir / "link", OpenMode::Read, 0600, FollowLinks::Yes));
}

TEST(FileDoor, ASecondNameIsNeverWrittenButMayBeRead) {
    test::TempDir dir{"velto-door"};
    const fs::path theirs = dir / "taxes.pdf";
    test::write_text(theirs, "numbers");
    const fs::path at = dir / "abc.tmp";
    fs::create_hard_link(theirs, at);
    for (const OpenMode mode : {OpenMode::CreateTruncate, OpenMode::TruncateExisting, OpenMode::Append,
                                OpenMode::ReadWrite, OpenMode::WriteExisting}) {
        auto file = File::open(at, mode);
        ASSERT_FALSE(file) << static_cast<int>(mode);
        EXPECT_EQ(file.error(), std::errc::too_many_links);
    }
    EXPECT_EQ(test::read_text(theirs), "numbers");
    EXPECT_TRUE(File::open(at, OpenMode::Read));
    // A name made new never opens what is there.
    auto made = File::open(at, OpenMode::CreateExclusive);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), std::errc::file_exists);
}

// A meeting's lock file takes nothing that is not velto's: a link, a folder, a FIFO or a second name
// at its name is refused at once, the person's file neither locked nor changed nor removed.
TEST(FileDoor, ALockFileTakesNoLinkFolderFifoOrSecondName) {
    const Planted planted[] = {
        {"link to a file", [](const fs::path& at, const fs::path& theirs) { fs::create_symlink(theirs, at); },
         std::errc::too_many_symbolic_link_levels},
        {"hard link", [](const fs::path& at, const fs::path& theirs) { fs::create_hard_link(theirs, at); },
         std::errc::too_many_links},
        {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, std::errc::is_a_directory},
        {"FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         std::errc::invalid_argument},
    };
    for (const auto& p : planted) {
        test::TempDir dir{"velto-door"};
        const fs::path theirs = dir / "person/thesis.docx";
        test::write_text(theirs, "chapter one");
        const fs::path at = dir / "meeting.lock";
        p.plant(at, theirs);
        auto tried = try_lock_file(at);
        EXPECT_EQ(tried.kind, LockTry::Kind::OpenFailed) << p.what;
        EXPECT_FALSE(tried.lock) << p.what;
        EXPECT_EQ(tried.error, refusal_text(std::make_error_code(p.refused))) << p.what;
        tried.lock.reset();
        EXPECT_EQ(test::read_text(theirs), "chapter one") << p.what;
        std::error_code ec;
        EXPECT_TRUE(fs::exists(fs::symlink_status(at, ec))) << p.what << " was removed";
    }
}

TEST(FileDoor, ReadWholeStopsAtItsLimit) {
    test::TempDir dir{"velto-door"};
    test::write_text(dir / "small", "12345");
    EXPECT_EQ(read_whole(dir / "small", 5).value_or("?"), "12345");
    auto big = read_whole(dir / "small", 4);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), std::errc::file_too_large);
    fs::create_symlink("/dev/zero", dir / "zero");
    EXPECT_FALSE(read_whole(dir / "zero", 1 << 20, FollowLinks::Yes));  // followed, still not a file
}

// The platform's own readers meet a FIFO nobody writes to and a link to /dev/zero where their file
// is: each answers at once (nothing read, or an error), none waits for a writer or reads the device.
TEST(FileDoor, ThePlatformsReadersHoldOnNoFifoAndReadNoDevice) {
    for (const bool fifo : {true, false}) {
        test::TempDir dir{"velto-door"};
        const MapEnvironment env({{"LOCALAPPDATA", dir.path().string()}});
        const auto plant = [&](const fs::path& at) {
            fs::create_directories(at.parent_path());
            if (fifo)
                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            else
                fs::create_symlink("/dev/zero", at);
        };
        plant(dir / "applications" / "velto-com.velto.dictation.desktop");
        EXPECT_FALSE(registered_link_command("com.velto.dictation", env)) << fifo;
        plant(dir / "EBWebView" / std::string(dev_shell::kCookieFile));
        EXPECT_TRUE(dev_shell::CookieJar(dir / "EBWebView").all().empty()) << fifo;
        // Writing replaces what is there with a file of velto's, never writing into it.
        EXPECT_EQ(register_link_scheme("com.velto.dictation", "/usr/bin/velto", env), SchemeRegistration::Written);
        EXPECT_TRUE(
            fs::is_regular_file(fs::symlink_status(dir / "applications" / "velto-com.velto.dictation.desktop")));
    }
}

}  // namespace
}  // namespace velto::platform
