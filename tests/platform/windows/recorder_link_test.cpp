// The recorder link of velto.exe: in the dev shell it speaks to the simulated recorders (as the
// dev shell uses the simulated microphone); the plain program speaks Bluetooth LE through Windows,
// which wine does not have, so there every form says so. Each case runs in a child process, as the
// audio host's choice is made once a run.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/process.h"
#include "platform/process_control.h"
#include "platform/sim/recorder.h"
#include "tests/platform/windows/child.h"
#include "tests/platform/windows/run_name.h"

namespace velto::platform {
namespace recorder_link_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What the child found: its connect, the Bluetooth report and whether a scan heard the recorder.
std::string run_child_link(const std::string& mode, const fs::path& folder) {
    const fs::path out = folder / "found.txt";
    const auto pid = spawn_detached(current_executable().value(),
                                    {test::child_flag, "recorder-link", mode, folder.string(), out.string()});
    EXPECT_TRUE(pid.has_value());
    if (!pid) return {};
    EXPECT_EQ(wait_for_process(*pid, 60s), WaitOutcome::Ended);
    std::ifstream in(out, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(WindowsRecorderLink, TheDevShellLinksToTheSimulatedRecordersAndThePlainProgramFindsNoBluetooth) {
    const fs::path root = fs::temp_directory_path() / test::run_name("velto-recorder-link-");
    fs::create_directories(root / "dev-shell");
    fs::create_directories(root / "plain");

    EXPECT_EQ(run_child_link("dev-shell", root / "dev-shell"), "paired first|adapter 2|radio 0|heard|paired 1");
    // The first connect paired the recorder in the dev shell's simulated Bluetooth, as Windows would.
    sim::SimRecorders seen(root / "dev-shell");
    ASSERT_EQ(seen.list().size(), 1u);
    EXPECT_EQ(seen.bluetooth().pairings, std::vector<std::string>{seen.list()[0].id});

    // The plain program over wine, which has no Bluetooth classes: every form refuses at once.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_child_link("plain", root / "plain"),
              "no bluetooth on this computer|adapter 0|radio 2|silent (refused)|paired 0");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace recorder_link_test
}  // namespace velto::platform
