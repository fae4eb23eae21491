#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>

#include "tests/platform/support/heard_hand_overs.h"
#include "tests/support/temp_dir.h"

namespace velto::platform {
namespace {

using Heard = test::HeardHandOvers;

TEST(SingleInstance, HandOverEncodingRoundTripsAndRefusesCutInput) {
    const SecondStart s{{"/opt/velto", "", "com.velto.dictation://x?a=b", std::string("nul\0byte", 8)}, "/home/p"};
    const std::string bytes = encode_second_start(s);
    auto back = decode_second_start(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->args, s.args);
    EXPECT_EQ(back->working_dir, s.working_dir);
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, bytes.size() / 2, bytes.size() - 1})
        EXPECT_FALSE(decode_second_start(std::string_view(bytes).substr(0, cut)).has_value()) << cut;
    EXPECT_FALSE(decode_second_start(bytes + "x").has_value());
    EXPECT_FALSE(decode_second_start(std::string("\xff\xff\xff\x7f", 4)).has_value()) << "a count beyond the input";
}

TEST(SingleInstance, ALaterStartHandsItsArgumentsToTheFirst) {
    velto::test::TempDir dir;
    const auto folder = dir / "app";
    mkdir(folder.c_str(), 0755);  // made private on start
    Heard heard;
    auto first = SingleInstance::start(folder, {{"velto"}, "/"}, heard.callbacks());
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ((*first)->role(), SingleInstance::Role::First);
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto second = SingleInstance::start(folder, {{"velto", "--background"}, "/work"}, {});
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ((*second)->role(), SingleInstance::Role::HandedOver);
    ASSERT_TRUE(heard.wait_for(1, 0));
    EXPECT_EQ(heard.starts[0].args, (std::vector<std::string>{"velto", "--background"}));
    EXPECT_EQ(heard.starts[0].working_dir, "/work");

    // A start with more arguments than a hand-over carries sends nothing and says why.
    auto too_long = SingleInstance::start(folder, {{"velto", std::string(kMaxHandOverBytes, 'a')}, "/work"}, {});
    ASSERT_TRUE(too_long.has_value()) << too_long.error();
    EXPECT_EQ((*too_long)->role(), SingleInstance::Role::NotHandedOver);
    EXPECT_TRUE((*too_long)->refusal().starts_with("velto is already running; this start's arguments (1048602 bytes)"))
        << (*too_long)->refusal();
    ASSERT_TRUE(heard.wait_for(1, 0));
    EXPECT_EQ(heard.starts.size(), 1u);
    EXPECT_TRUE(heard.refused.empty());

    // Once the first is gone, the next start is the first again.
    first->reset();
    auto again = SingleInstance::start(folder, {{"velto"}, "/"}, {});
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ((*again)->role(), SingleInstance::Role::First);
}

// What another program may leave at the lock's name stops the start with a line that says what is
// there and how to mend it, and is left as it is.
TEST(SingleInstance, ALinkAFolderOrAFifoAtTheLockSaysWhatIsThereAndHowToMendIt) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& at, const std::filesystem::path& theirs)> plant;
        const char* said;
    };
    const Case cases[] = {
        {"link", [](const auto& at, const auto& theirs) { std::filesystem::create_symlink(theirs, at); },
         "symbolic link"},
        {"folder", [](const auto& at, const auto&) { std::filesystem::create_directory(at); }, "a folder"},
        {"FIFO", [](const auto& at, const auto&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, "not a plain file"},
    };
    for (const auto& c : cases) {
        velto::test::TempDir dir;
        const auto folder = dir / "app";
        const auto theirs = dir / "notes.txt";
        velto::test::write_text(theirs, "mine");
        std::filesystem::create_directories(folder);
        c.plant(folder / "instance.lock", theirs);
        auto started = SingleInstance::start(folder, {{"velto"}, "/"}, {});
        ASSERT_FALSE(started) << c.what;
        EXPECT_TRUE(started.error().starts_with(kStartBlocked)) << started.error();
        EXPECT_NE(started.error().find(c.said), std::string::npos) << started.error();
        EXPECT_NE(started.error().find("Remove it and start velto again"), std::string::npos) << started.error();
        EXPECT_EQ(velto::test::read_text(theirs), "mine") << c.what;
        std::error_code ec;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(folder / "instance.lock", ec))) << c.what;
    }
}

TEST(SingleInstance, AHandOverFromAnotherUserIsRefused) {
    if (getuid() != 0) GTEST_SKIP() << "needs to start a process as another user";
    velto::test::TempDir dir;
    const auto folder = dir / "app";
    Heard heard;
    auto first = SingleInstance::start(folder, {{"velto"}, "/"}, heard.callbacks());
    ASSERT_TRUE(first.has_value()) << first.error();
    // Open the way so that only the peer check stands between the other user and the socket.
    chmod(dir.path().c_str(), 0755);
    chmod(folder.c_str(), 0755);
    chmod((folder / "instance.sock").c_str(), 0777);
    chmod((folder / "instance.lock").c_str(), 0666);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        // Straight to the socket, as a hostile process would.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = (folder / "instance.sock").string();
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
        const std::string body = encode_second_start({{"velto", "--prepare-update"}, "/"});
        const std::uint32_t n = static_cast<std::uint32_t>(body.size());
        const std::string framed = std::string(reinterpret_cast<const char*>(&n), 4) + body;
        // The first instance may already have hung up: a write must not end the child by SIGPIPE.
        [[maybe_unused]] auto w = send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
        char ack = 0;
        _exit(read(fd, &ack, 1) == 1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(heard.wait_for(0, 1));
    EXPECT_TRUE(heard.starts.empty());
    EXPECT_NE(heard.refused[0].find("another user"), std::string::npos);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << "no acknowledgement for the other user";
}

}  // namespace
}  // namespace velto::platform
