/*
 * Starts copies of the test program itself as children and follows them by process id alone. The
 * first argument, `child_flag`, marks a child run and the next one picks what it does: write its
 * arguments to a file or sleep. That file is the way back for the arguments, as a detached child
 * hands the test nothing but its id. The command line's quoting is also checked directly, without
 * a process.
 */
#include "platform/process_control.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fstream>

#include "platform/process.h"
#include "platform/windows/command_line.h"
#include "tests/platform/windows/child.h"

namespace velto::platform {
namespace {

using namespace std::chrono_literals;

// Each record is a length, a colon and that many bytes: "5:plain" gives "plain" and "0:" an empty
// string. Counting bytes lets an argument hold spaces, quotes or tabs. Reading stops at the first
// thing that is no record, and a file that is missing gives an empty list.
std::vector<std::string> read_args(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> out;
    std::size_t n = 0;
    char colon = 0;
    while (in >> n && in.get(colon) && colon == ':') {
        std::string s(n, '\0');
        in.read(s.data(), static_cast<std::streamsize>(n));
        out.push_back(s);
    }
    return out;
}

// Only makes the path. A file left there by an earlier process with the same id is removed, so its
// content cannot pass for this run's.
std::filesystem::path temp_file(const std::string& name) {
    auto p = std::filesystem::temp_directory_path() / fmt::format("velto-{}-{}", current_pid(), name);
    std::filesystem::remove(p);
    return p;
}

TEST(WindowsProcessControl, DetachedChildGetsItsArgumentsExactlyAndIsWaitedFor) {
    const auto exe = current_executable();
    ASSERT_TRUE(exe.has_value()) << exe.error();
    EXPECT_EQ(exe->extension(), ".exe");
    const auto out = temp_file("args");
    const std::vector<std::string> tricky = {
        "plain", "with space",          "quote\"inside", "trailing\\", "dir\\\\\"x",
        "",      "\\\\server\\share\\", "caf\xc3\xa9",   "tab\there",  "\"",
        "a\\b c"};
    std::vector<std::string> args = {test::child_flag, "write-args", out.string()};
    args.insert(args.end(), tricky.begin(), tricky.end());
    const auto pid = spawn_detached(*exe, args);
    ASSERT_TRUE(pid.has_value()) << pid.error();
    EXPECT_NE(*pid, current_pid());
    // The wait comes before the read, as the file is complete only once the child has ended.
    EXPECT_EQ(wait_for_process(*pid, 20s), WaitOutcome::Ended);
    EXPECT_EQ(read_args(out), tricky);
    std::filesystem::remove(out);
}

TEST(WindowsProcessControl, PredecessorWaitEndsWithTheProcessOrTimesOut) {
    const auto exe = current_executable().value();
    const auto quick = spawn_detached(exe, {test::child_flag, "sleep", "300"});
    ASSERT_TRUE(quick.has_value()) << quick.error();
    EXPECT_EQ(wait_for_process(*quick, 20s), WaitOutcome::Ended);
    // Once it has ended (and its id is not reused) it cannot be opened any more, or ends at once.
    const auto again = wait_for_process(*quick, 0ms);
    EXPECT_TRUE(again == WaitOutcome::Gone || again == WaitOutcome::Ended);

    const auto slow = spawn_detached(exe, {test::child_flag, "sleep", "1500"});
    ASSERT_TRUE(slow.has_value()) << slow.error();
    // A wait that times out leaves the child running and its id usable: the next wait on it sees
    // the end.
    EXPECT_EQ(wait_for_process(*slow, 50ms), WaitOutcome::TimedOut);
    EXPECT_EQ(wait_for_process(*slow, 20s), WaitOutcome::Ended);

    EXPECT_EQ(wait_for_process(0, 1s), WaitOutcome::Gone);
    EXPECT_EQ(wait_for_process(-5, 1s), WaitOutcome::Gone);
}

// The second case gives the length 3 explicitly; from the bare literal the string would stop at
// the null character and hold just "a".
TEST(WindowsProcessControl, StartFailuresAreReported) {
    const auto missing = spawn_detached("C:\\no\\such\\program.exe", {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("could not be started"), std::string::npos) << missing.error();
    // A null character would cut the command line short and change what the child sees.
    const auto cut = spawn_detached(current_executable().value(), {std::string("a\0b", 3)});
    ASSERT_FALSE(cut.has_value());
    EXPECT_NE(cut.error().find("null character"), std::string::npos);
    EXPECT_FALSE(session_ending());
}

// Backslashes matter only before a quote. In `a b\` the last one is doubled, or it would escape
// the closing quote; in `a\"b` the one backslash becomes two and a third escapes the quote.
TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::string arg;
        std::wstring quoted;
    };
    const Case cases[] = {
        {"plain", L"plain"},
        {"", L"\"\""},
        {"a b", L"\"a b\""},
        {"a\"b", L"\"a\\\"b\""},
        {"a\\b", L"a\\b"},
        {"a b\\", L"\"a b\\\\\""},
        {"a\\\"b", L"\"a\\\\\\\"b\""},
        {"--after-pid=12", L"--after-pid=12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows_command_line(L"C:\\p q\\v.exe", {c.arg}).value(), L"\"C:\\p q\\v.exe\" " + c.quoted) << c.arg;
    EXPECT_FALSE(windows_command_line(L"C:\\a\"b.exe", {}).has_value());
}

}  // namespace
}  // namespace velto::platform
