/*
 * Runs a helper program in a process of its own for each case, because most modes end that process
 * with a crash. The mode and a temporary directory go in, and the exit status, the log file and
 * stderr come back as one value. The tests then compare what reached the log with what the earlier
 * handler wrote to stderr.
 */
#include "app/lifecycle/panic_hook.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace velto::app::lifecycle {
namespace {

namespace fs = std::filesystem;

struct ChildRun {
    int status = 0;
    // Stays empty when the child wrote no log file.
    std::string log;
    std::string err;
};

ChildRun run_child(const std::string& mode) {
    test::TempDir dir;
    const fs::path program = fs::path(VELTO_BINARY_DIR) / "tests" / "velto_panic_child";
    // The variable keeps AddressSanitizer from handling SIGABRT itself. The single quotes keep
    // paths with spaces whole in the shell.
    const std::string cmd = "ASAN_OPTIONS=handle_abort=0 '" + program.string() + "' " + mode + " '" +
                            dir.path().string() + "' 2>'" + (dir / "stderr.txt").string() + "'";
    ChildRun run;
    run.status = std::system(cmd.c_str());
    if (fs::exists(dir / "velto.log")) run.log = test::read_text(dir / "velto.log");
    run.err = test::read_text(dir / "stderr.txt");
    return run;
}

// The status comes from the shell that ran the child. A child killed by SIGABRT (6) may therefore
// show as a signal, if the shell replaced itself with the program, or as exit code 128 + 6 = 134.
// Both count as aborted, and exit code 0 does not.
bool aborted(int status) { return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0); }

TEST(PanicHook, LiteralPanicOnNamedThreadIsLoggedThenPassedOn) {
    const auto run = run_child("literal-named");
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;
    EXPECT_NE(run.log.find(" ERROR velto_windows_lib] crash in thread speech-engine at "), std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("velto_panic_child.cpp:"), std::string::npos);
    EXPECT_NE(run.log.find(": engine state is broken\n"), std::string::npos);
    // The previous hook still ran, and the panic went on to its catcher.
    EXPECT_NE(run.err.find("panicked at"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("caught the panic"), std::string::npos);
}

TEST(PanicHook, FormattedMessagesAndUncaughtExceptionsAreNotLogged) {
    struct Case {
        const char* mode;
        const char* thread;
        // Part of the message text that must be absent from the log.
        const char* secret;
        const char* previous;  // what the handler before ours writes
    };
    const Case cases[] = {
        {"formatted-unnamed", "unnamed", "abc123", "terminate called"},
        {"uncaught-main", "main", "secret value 42", "terminate called after throwing"},
    };
    for (const auto& c : cases) {
        const auto run = run_child(c.mode);
        EXPECT_TRUE(aborted(run.status)) << c.mode;
        EXPECT_NE(run.log.find(std::string("crash in thread ") + c.thread + " at "), std::string::npos)
            << c.mode << "\n"
            << run.log;
        EXPECT_NE(run.log.find(": (message not logged)\n"), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find(c.secret), std::string::npos) << run.log;
        // Exactly one crash line, even though the panic then ended the program.
        EXPECT_EQ(run.log.find("crash in thread"), run.log.rfind("crash in thread")) << run.log;
        EXPECT_NE(run.err.find(c.previous), std::string::npos) << c.mode << "\n" << run.err;
    }
}

TEST(PanicHook, TerminateIsLoggedAndChained) {
    const auto run = run_child("terminate-main");
    EXPECT_TRUE(aborted(run.status));
    // No source location is known for a direct terminate, so a fixed text takes its place.
    EXPECT_NE(run.log.find("crash in thread main at <unknown>: std::terminate was called\n"), std::string::npos)
        << run.log;
    EXPECT_NE(run.err.find("terminate called without an active exception"), std::string::npos) << run.err;
}

TEST(PanicHook, NothingIsLoggedBeforeTheLogger) {
    const auto run = run_child("no-logger");
    EXPECT_TRUE(aborted(run.status));
    EXPECT_TRUE(run.log.empty());
    // Without a logger the crash line must not fall back to stderr, yet the earlier handler still
    // has to run.
    EXPECT_EQ(run.err.find("crash in thread"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("panicked"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace velto::app::lifecycle
