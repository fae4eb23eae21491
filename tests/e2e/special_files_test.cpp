// velto meets special files where it reads its own: a FIFO at its settings file, and a FIFO that
// OPENSSL_CONF names. Neither is opened, so neither holds the start: the tray comes up and the tray's
// Quit ends the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/child_process.h"
#include "tests/support/dev_shell_client.h"
#include "tests/support/signed_in_run.h"

namespace velto::test::special_files_test {
namespace {

class SpecialFiles : public SignedInRun {
protected:
    SpecialFiles() : SignedInRun("unused") {}

    // Whether a reader holds the FIFO open now (a writer's open without waiting finds one); the
    // reader is let go with an empty write.
    static bool read_by_someone(const std::filesystem::path& fifo) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }

    // Starts velto, waits for its tray, and quits it from there; the run's FIFOs are never read.
    void starts_and_quits(const std::map<std::string, std::string>& env,
                          const std::vector<std::filesystem::path>& fifos) {
        ChildProcess velto(velto_binary(), {"--background"}, env);
        DevShellClient shell(velto);
        for (const auto& fifo : fifos) EXPECT_FALSE(read_by_someone(fifo)) << fifo;
        ASSERT_TRUE(shell.ok()) << "the start did not come through:\n" << log();
        EXPECT_EQ(shell.click_tray("quit"), 200);
        EXPECT_EQ(velto.wait(std::chrono::seconds(30)), 0) << log();
        for (const auto& fifo : fifos) {
            if (std::filesystem::is_fifo(fifo)) {
                EXPECT_FALSE(read_by_someone(fifo)) << fifo;
            }
        }
    }
};

TEST_F(SpecialFiles, AFifoAtTheSettingsFileOrAtOpenSslsConfigurationHoldsNoStart) {
    std::filesystem::create_directories(data());
    const auto settings_fifo = data() / "settings.json";
    ASSERT_EQ(::mkfifo(settings_fifo.c_str(), 0600), 0);
    const auto conf_fifo = home.root() / "openssl.cnf";
    ASSERT_EQ(::mkfifo(conf_fifo.c_str(), 0600), 0);
    auto env = home.env;
    env["OPENSSL_CONF"] = conf_fifo.string();
    starts_and_quits(env, {settings_fifo, conf_fifo});
    // No file of velto's: set aside beside the name, still a FIFO, never read.
    std::size_t aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(data())) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with("settings.json.") || !e.is_fifo()) continue;
        ++aside;
        EXPECT_FALSE(read_by_someone(e.path())) << e.path();
    }
    EXPECT_EQ(aside, 1u) << "the settings file's FIFO was not set aside beside its name";
}

}  // namespace
}  // namespace velto::test::special_files_test
