/*
 * Starts real child processes to check waiting by process id and detached launching. The children
 * belong to this test process, so each has to be reaped with waitpid, and when that happens
 * decides what a wait can see.
 */
#include "platform/process_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace velto::platform {
namespace {

// The child leaves through _exit, which skips the exit handlers and buffered output it inherited
// from the test program.
pid_t child_that_lives(std::chrono::milliseconds life) {
    const pid_t pid = fork();
    if (pid == 0) {
        usleep(static_cast<useconds_t>(life.count() * 1000));
        _exit(0);
    }
    return pid;
}

TEST(ProcessControl, WaitsForAProcessToEndWithinTheLimit) {
    const pid_t gone = child_that_lives(std::chrono::milliseconds(0));
    // Reaping first makes the process id vanish, hence Gone; the quick child below is reaped only
    // after the wait, hence Ended.
    waitpid(gone, nullptr, 0);
    EXPECT_EQ(wait_for_process(gone, std::chrono::milliseconds(1000)), WaitOutcome::Gone);

    const pid_t quick = child_that_lives(std::chrono::milliseconds(100));
    EXPECT_EQ(wait_for_process(quick, std::chrono::milliseconds(5000)), WaitOutcome::Ended);
    waitpid(quick, nullptr, 0);

    const pid_t slow = child_that_lives(std::chrono::milliseconds(20'000));
    EXPECT_EQ(wait_for_process(slow, std::chrono::milliseconds(200)), WaitOutcome::TimedOut);
    // Without the kill, the waitpid below would block for the rest of the 20 seconds.
    kill(slow, SIGKILL);
    waitpid(slow, nullptr, 0);
}

TEST(ProcessControl, StartsADetachedProcessInASessionOfItsOwnWithNullStdio) {
    test::TempDir dir;
    const auto out = dir / "facts";
    // The child writes its session id, process id and where its standard input points.
    auto pid = spawn_detached(
        "/bin/sh",
        {"-c", "read -r a b c d e sid rest < /proc/$$/stat; echo $sid $$ $(readlink /proc/$$/fd/0) > " + out.string()});
    ASSERT_TRUE(pid.has_value()) << pid.error();
    // The facts are read only once the shell has ended, so its line is complete.
    ASSERT_NE(wait_for_process(*pid, std::chrono::seconds(10)), WaitOutcome::TimedOut);
    waitpid(*pid, nullptr, 0);
    std::istringstream facts(test::read_text(out));
    // If the file were empty both numbers would be 0 and equal; the comparison with *pid catches
    // that.
    int sid = 0, self = 0;
    std::string stdin_path;
    facts >> sid >> self >> stdin_path;
    EXPECT_EQ(sid, self) << "the child leads a new session";
    EXPECT_EQ(self, *pid);
    EXPECT_EQ(stdin_path, "/dev/null");

    EXPECT_FALSE(spawn_detached(dir / "no-such-program", {}).has_value());
    EXPECT_EQ(current_executable().value().filename(), "velto_platform_tests");
}

}  // namespace
}  // namespace velto::platform
