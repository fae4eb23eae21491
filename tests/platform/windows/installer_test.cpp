#include "platform/installer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/process_control.h"
#include "tests/platform/windows/child.h"

namespace velto::platform::installer_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(WindowsInstaller, IsWrittenIntoItsOwnTempFolderAndStartedWithItsArguments) {
    const auto temp = system_temp_folder();
    ASSERT_TRUE(temp.has_value()) << temp.error();
    const auto exe = current_executable().value();
    const std::string bytes = read_all(exe);
    ASSERT_FALSE(bytes.empty());

    const auto written = write_installer("velto", "1.0.5", InstallerKind::Exe, bytes);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(written->folder.parent_path(), (*temp / "x").parent_path());
    EXPECT_TRUE(
        std::regex_match(written->folder.filename().string(), std::regex("velto-1\\.0\\.5-updater-[A-Za-z0-9]{6}")))
        << written->folder;
    EXPECT_EQ(written->file.filename(), "velto-1.0.5-installer.exe");
    EXPECT_EQ(read_installer(*written), bytes);

    // The written copy of this program stands as the installer and leaves its arguments behind.
    const auto marker = *temp / fmt::format("velto-{}-installer-marker", current_pid());
    fs::remove(marker);
    ASSERT_TRUE(start_installer(*written, {test::child_flag, "write-args", marker.string(), "--update", "--relaunch"})
                    .has_value());
    for (int i = 0; i < 2'000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(read_all(marker), "8:--update10:--relaunch");
    fs::remove(marker);

    // Removed once the installer has ended (a running program's file cannot go).
    for (int i = 0; i < 500 && fs::exists(written->folder); ++i) {
        remove_installer(*written);
        if (fs::exists(written->folder)) std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(fs::exists(written->folder));
    EXPECT_FALSE(write_installer("velto", "..\\1.0.5", InstallerKind::Exe, "x").has_value());
}

}  // namespace
}  // namespace velto::platform::installer_test
