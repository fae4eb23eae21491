#include "app/lifecycle/run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/support/temp_dir.h"

namespace velto::e2e {
namespace {

namespace fs = std::filesystem;

// The program itself, in a fresh local data folder: its first line goes to velto.log there.
TEST(Run, VeltoWritesItsFirstLineIntoTheDataFolder) {
    test::TempDir dir;
    const fs::path program = fs::path(VELTO_BINARY_DIR) / "app" / "velto";
    const std::string cmd = "env -u VELTO_ENV -u VELTO_API_BASE_URL LOCALAPPDATA='" + dir.path().string() +
                            "' XDG_RUNTIME_DIR='" + dir.path().string() + "' timeout 60 '" + program.string() +
                            "' --prepare-update >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const fs::path log = dir / "com.velto.windows/velto.log";
    ASSERT_TRUE(fs::exists(log));
    const std::string text = test::read_text(log);
    const std::string first = text.substr(0, text.find('\n'));
    // "[2026-12-15T04:17:38Z INFO  velto_windows_lib] ..."
    ASSERT_GT(first.size(), 48u) << first;
    EXPECT_EQ(first[0], '[');
    EXPECT_EQ(first.substr(5, 1) + first.substr(8, 1) + first.substr(11, 1) + first.substr(14, 1) + first.substr(17, 1),
              "--T::");
    EXPECT_EQ(first.substr(20, 27), "Z INFO  velto_windows_lib] ");
    EXPECT_EQ(first.find_first_not_of("0123456789", 1), 5u);
}

// Something not velto's at the single instance's lock ends the start with what is there and how to
// mend it, an ordinary exit and no crash, every time it starts.
TEST(Run, AFolderOrALinkAtTheInstanceLockEndsTheStartWithWhatToMend) {
    const fs::path program = fs::path(VELTO_BINARY_DIR) / "app" / "velto";
    for (const bool folder : {true, false}) {
        test::TempDir dir;
        const fs::path lock = dir / "com.velto.windows/instance.lock";
        fs::create_directories(lock.parent_path());
        fs::permissions(lock.parent_path(), fs::perms::owner_all);
        if (folder)
            fs::create_directory(lock);
        else
            fs::create_symlink(dir / "elsewhere", lock);
        const fs::path said = dir / "said.txt";
        const std::string cmd = "env -u VELTO_ENV -u VELTO_API_BASE_URL LOCALAPPDATA='" + dir.path().string() +
                                "' XDG_RUNTIME_DIR='" + dir.path().string() + "' timeout 60 '" + program.string() +
                                "' >/dev/null 2>'" + said.string() + "'";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << folder << " " << status;
        EXPECT_EQ(WEXITSTATUS(status), 1) << folder;
        const std::string text = test::read_text(said);
        EXPECT_NE(text.find("velto cannot start: the instance lock"), std::string::npos) << text;
        EXPECT_NE(text.find(folder ? "it is a folder" : "it is a symbolic link"), std::string::npos) << text;
        EXPECT_NE(text.find("Remove it and start velto again"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace velto::e2e
