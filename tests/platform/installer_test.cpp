#include "platform/installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <regex>
#include <thread>

#include "tests/support/env_var.h"
#include "tests/support/temp_dir.h"

namespace velto::platform::installer_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// TMPDIR pointed at the test's folder while it lives.
struct TempRedirect {
    explicit TempRedirect(const fs::path& to) {
        if (const char* v = std::getenv("TMPDIR")) before = v;
        test::set_env("TMPDIR", to.c_str());
    }
    ~TempRedirect() {
        if (before)
            test::set_env("TMPDIR", before->c_str());
        else
            test::unset_env("TMPDIR");
    }
    std::optional<std::string> before;
};

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(Installer, IsWrittenIntoANewPrivateFolderOfTheTempFolderAndStarted) {
    test::TempDir temp("velto-installer-tmp");
    TempRedirect redirect(temp.path());
    const auto marker = temp.path() / "marker";
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.string() + ".tmp' && mv '" +
                               marker.string() + ".tmp' '" + marker.string() + "'\n";
    const auto written = write_installer("velto", "1.0.5", InstallerKind::Exe, script);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(written->folder.parent_path(), temp.path());
    EXPECT_TRUE(
        std::regex_match(written->folder.filename().string(), std::regex("velto-1\\.0\\.5-updater-[A-Za-z0-9]{6}")))
        << written->folder;
    EXPECT_EQ(written->file, written->folder / "velto-1.0.5-installer.exe");
    EXPECT_EQ(mode_of(written->folder), 0700u);
    EXPECT_EQ(read_installer(*written), script);

    ASSERT_TRUE(start_installer(*written, {"--update", "--relaunch"}).has_value());
    for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(test::read_text(marker), "--update\n--relaunch\n");

    remove_installer(*written);
    EXPECT_FALSE(fs::exists(written->folder));
}

TEST(Installer, AVersionThatCannotNameAFileWritesNothing) {
    test::TempDir temp("velto-installer-tmp");
    TempRedirect redirect(temp.path());
    for (const std::string version : {"../1.0.5", "1.0.5/x", "", ".hidden", "1.0.5 x"}) {
        EXPECT_FALSE(write_installer("velto", version, InstallerKind::Exe, "x").has_value()) << version;
    }
    EXPECT_TRUE(fs::is_empty(temp.path()));
    const auto msi = write_installer("velto", "1.0.5+b.1", InstallerKind::Msi, "x");
    ASSERT_TRUE(msi.has_value()) << msi.error();
    EXPECT_EQ(msi->file.filename(), "velto-1.0.5+b.1-installer.msi");
}

}  // namespace
}  // namespace velto::platform::installer_test
