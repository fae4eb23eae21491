// The dev shell's speaker program as the say route runs it: its sound comes back, a failure and a
// speaker that never finishes each end the say with what went wrong (the latter within the limit,
// stopped with what it started), and it holds none of the program's descriptors.
#include "platform/dev_shell/speak.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace velto::platform::dev_shell {
namespace {

using namespace std::chrono_literals;
using velto::test::read_text;
using velto::test::TempDir;
using velto::test::write_text;

// A speaker program: a shell script called as espeak-ng is ("-w <wav> -f <words>").
std::string speaker(const TempDir& dir, const std::string& name, const std::string& body) {
    const auto path = dir / name;
    write_text(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
}

TEST(DevShellSpeak, TheSpeakersSoundOrWhatWentWrong) {
    TempDir dir;
    struct Case {
        std::string what;
        std::string script;
        std::string said;  // the sound's bytes, or the start of the error
        bool fails;
    };
    const Case cases[] = {
        {"its sound", R"(cat "$4" > "$2")", "the words", false},
        {"a failure", "exit 3", "failed (exit status 3)", true},
        {"no program at all", "", "could not be started", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string program =
            c.script.empty() ? (dir / "no-such-speaker").string() : speaker(dir, "speaker-" + c.what, c.script);
        const auto sound = speak(program, "the words");
        ASSERT_EQ(sound.has_value(), !c.fails);
        if (c.fails)
            EXPECT_NE(sound.error().find(c.said), std::string::npos) << sound.error();
        else
            EXPECT_EQ(std::string(sound->begin(), sound->end()), c.said);
    }
}

TEST(DevShellSpeak, ASpeakerThatNeverFinishesIsStoppedWithWhatItStartedWithinTheLimit) {
    TempDir dir;
    const auto pid_file = dir / "sleeper.pid";
    const std::string program = speaker(dir, "hanging", "sleep 600 &\necho $! > '" + pid_file.string() + "'\nwait");
    const auto started = std::chrono::steady_clock::now();
    const auto sound = speak(program, "the words", 500ms);
    ASSERT_FALSE(sound);
    EXPECT_NE(sound.error().find("did not finish within 500 ms"), std::string::npos) << sound.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // What the speaker started goes with it.
    const int sleeper = std::stoi(read_text(pid_file));
    bool gone = false;
    for (int i = 0; i < 400 && !gone; ++i) {
        gone = ::kill(sleeper, 0) != 0 && errno == ESRCH;
        if (!gone) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(gone) << "the speaker's child " << sleeper << " still runs";
}

TEST(DevShellSpeak, TheSpeakerHoldsNoneOfTheProgramsDescriptors) {
    TempDir dir;
    // A socket of the program's, open without close-on-exec (as a library's client sockets are).
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    const int held = ::dup2(socket, 77);
    ASSERT_EQ(held, 77);
    const std::string program = speaker(dir, "listing", R"(for fd in /proc/$$/fd/*; do echo "${fd##*/}"; done > "$2")");
    const auto sound = speak(program, "the words");
    ::close(held);
    ::close(socket);
    ASSERT_TRUE(sound) << sound.error();
    const std::string listed(sound->begin(), sound->end());
    EXPECT_EQ(("\n" + listed).find("\n77\n"), std::string::npos) << listed;
    EXPECT_NE(("\n" + listed).find("\n2\n"), std::string::npos) << listed;
}

}  // namespace
}  // namespace velto::platform::dev_shell
