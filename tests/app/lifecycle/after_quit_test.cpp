/*
 * Checks how a start that follows an earlier process finds that process in its arguments and waits
 * for it. Parsing is covered by a table of argument lists, and the waiting by forking real
 * children whose ids are passed in. The test reads nothing back from the wait itself, so its
 * outcome is judged by captured log lines and elapsed time.
 */
#include "app/lifecycle/after_quit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/base/log.h"
#include "tests/support/log_capture.h"

namespace velto::app::lifecycle {
namespace {

TEST(AfterQuit, ReadsThePredecessorFromTheFirstAfterPidArgument) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::uint32_t> pid;
    };
    const std::uint32_t own = 4242;
    // Blanks around the number and a leading plus are accepted. 4294967295 is the largest 32-bit
    // value and still counts, while one more does not fit and gives no pid. The row with 4242
    // equals the own id passed in, which is refused as a predecessor.
    const std::vector<Case> cases = {
        {{"velto", "--after-pid=17"}, 17},
        {{"velto", "--after-pid= +17 "}, 17},
        {{"velto", "--after-pid=17", "--after-pid=18"}, 17},
        {{"velto", "--after-pid=x", "--after-pid=18"}, std::nullopt},  // later ones are not looked at
        {{"velto", "--after-pid="}, std::nullopt},
        {{"velto", "--after-pid=0"}, std::nullopt},
        {{"velto", "--after-pid=4242"}, std::nullopt},
        {{"velto", "--after-pid=17a"}, std::nullopt},
        {{"velto", "--after-pid=-17"}, std::nullopt},
        {{"velto", "--after-pid=4294967295"}, 4294967295u},
        {{"velto", "--after-pid=4294967296"}, std::nullopt},
        {{"velto", "--after-pid"}, std::nullopt},
        {{"velto"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(after_pid(c.args, own), c.pid) << ::testing::PrintToString(c.args);
}

TEST(AfterQuit, RestartArgumentsCarryOnlyTheNewPredecessor) {
    EXPECT_EQ(restart_args({}, 9), std::vector<std::string>{"--after-pid=9"});
    EXPECT_EQ(restart_args({"com.velto.dictation://open-in-account/a", "--after-pid=3", "--x"}, 9),
              (std::vector<std::string>{"com.velto.dictation://open-in-account/a", "--x", "--after-pid=9"}));
}

TEST(AfterQuit, WaitsForThePredecessorAtMostTheLimit) {
    velto::test::LogCapture capture;
    // One that is gone.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    // The child must be reaped first: until then an exited child stays a zombie and its id still
    // exists.
    waitpid(gone, nullptr, 0);
    wait_for_previous({"velto", "--after-pid=" + std::to_string(gone)}, std::chrono::milliseconds(2000));
    EXPECT_TRUE(capture.contains("started again: the velto before this one is gone"));

    // One that outlives the limit.
    const pid_t slow = fork();
    if (slow == 0) {
        sleep(30);
        _exit(0);
    }
    const auto start = std::chrono::steady_clock::now();
    wait_for_previous({"velto", "--after-pid=" + std::to_string(slow)}, std::chrono::milliseconds(300));
    // (The system's wait may end a fraction of a millisecond before its time-out.)
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(295));
    kill(slow, SIGKILL);
    waitpid(slow, nullptr, 0);
    // The 300 ms limit shows as 0 s in this line.
    EXPECT_TRUE(capture.contains("started again: the velto before this one was still running after 0 s; going on"));

    // Its own id: no wait and no line.
    const auto before = capture.records().size();
    wait_for_previous({"velto", "--after-pid=" + std::to_string(getpid())});
    EXPECT_EQ(capture.records().size(), before);
}

}  // namespace
}  // namespace velto::app::lifecycle
