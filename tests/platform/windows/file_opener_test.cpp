#include "platform/windows/file_opener.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velto::platform {
namespace {

// The shell's refusals come back as text; nothing is started for a file that is not there or has
// no program for its kind.
TEST(WindowsFileOpener, RefusalsComeBackAsTheSystemsText) {
    const auto dir = std::filesystem::temp_directory_path() / "velto-file-opener-test";
    std::filesystem::create_directories(dir);
    const auto missing = dir / "gone.pdf";
    const auto opened = open_with_default_program(missing);
    ASSERT_FALSE(opened);
    EXPECT_FALSE(opened.error().empty());
    const auto shown = show_in_folder(missing);
    ASSERT_FALSE(shown);
    EXPECT_FALSE(shown.error().empty());

    const auto unknown = dir / "figures.velto-test-no-program";
    std::ofstream(unknown) << "x";
    const auto no_program = open_with_default_program(unknown);
    ASSERT_FALSE(no_program);
    EXPECT_FALSE(no_program.error().empty());
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velto::platform
