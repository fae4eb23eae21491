#include "platform/single_instance.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "platform/process.h"
#include "platform/process_control.h"
#include "platform/windows/instance_names.h"
#include "tests/platform/support/heard_hand_overs.h"
#include "tests/platform/windows/child.h"

namespace velto::platform {
namespace {

using namespace std::chrono_literals;

using Heard = test::HeardHandOvers;

std::filesystem::path folder_named(const std::string& name) {
    return std::filesystem::temp_directory_path() / fmt::format("velto-{}-{}", current_pid(), name);
}

TEST(WindowsSingleInstance, ASecondProcessHandsItsArgumentsToTheFirst) {
    const auto folder = folder_named("app");
    Heard heard;
    auto first = SingleInstance::start(folder, {{"velto"}, "C:\\"}, heard.callbacks());
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ((*first)->role(), SingleInstance::Role::First);

    // Another folder is another lock.
    auto other = SingleInstance::start(folder_named("other"), {{"velto"}, "C:\\"}, {});
    ASSERT_TRUE(other.has_value()) << other.error();
    EXPECT_EQ((*other)->role(), SingleInstance::Role::First);

    const auto pid =
        spawn_detached(current_executable().value(), {test::child_flag, "second-start", folder.string(), "velto",
                                                      "--background", "velto://open?x=1 2", "caf\xc3\xa9"});
    ASSERT_TRUE(pid.has_value()) << pid.error();
    ASSERT_TRUE(heard.wait_for(1, 0));
    EXPECT_EQ(heard.starts[0].args,
              (std::vector<std::string>{"velto", "--background", "velto://open?x=1 2", "caf\xc3\xa9"}));
    EXPECT_EQ(heard.starts[0].working_dir, "C:\\work dir");
    EXPECT_EQ(wait_for_process(*pid, 20s), WaitOutcome::Ended);

    // A start in this process hands over too, and the first keeps serving after each one.
    auto second = SingleInstance::start(folder, {{"velto", "again"}, "D:\\"}, {});
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ((*second)->role(), SingleInstance::Role::HandedOver);
    ASSERT_TRUE(heard.wait_for(2, 0));
    EXPECT_EQ(heard.starts[1].args, (std::vector<std::string>{"velto", "again"}));

    // Once the first is gone, the next start is the first again.
    second->reset();
    first->reset();
    auto again = SingleInstance::start(folder, {{"velto"}, "C:\\"}, {});
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ((*again)->role(), SingleInstance::Role::First);
}

HANDLE open_pipe(const std::wstring& name) {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 100 && pipe == INVALID_HANDLE_VALUE; ++i) {
        pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) WaitNamedPipeW(name.c_str(), 200);
    }
    return pipe;
}

// A peer that hangs up at once, or sends a broken or oversized hand-over, is refused or dropped, and
// the first copy keeps serving.
TEST(WindowsSingleInstance, ABrokenHandOverIsRefusedAndServingGoesOn) {
    const auto folder = folder_named("broken");
    Heard heard;
    auto first = SingleInstance::start(folder, {{"velto"}, "C:\\"}, heard.callbacks());
    ASSERT_TRUE(first.has_value()) << first.error();

    const std::wstring pipe_name = detail::instance_pipe_name(folder);
    ASSERT_FALSE(pipe_name.empty());

    // A peer that comes and goes before the listener looks at the pipe must not end the listening.
    const HANDLE gone = open_pipe(pipe_name);
    ASSERT_NE(gone, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(gone);
    auto before = SingleInstance::start(folder, {{"velto", "before"}, "C:\\"}, {});
    ASSERT_TRUE(before.has_value()) << before.error();
    ASSERT_TRUE(heard.wait_for(1, 0));
    const std::size_t refused_before = heard.refused.size();

    const std::string garbage[] = {std::string("\xff\xff\xff\x7f", 4),
                                   std::string("\x05\x00\x00\x00"
                                               "ab",
                                               6),
                                   std::string("\x04\x00\x00\x00\x09\x00\x00\x00", 8)};
    for (const auto& bytes : garbage) {
        const HANDLE pipe = open_pipe(pipe_name);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD n = 0;
        WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        CloseHandle(pipe);
    }
    ASSERT_TRUE(heard.wait_for(1, refused_before + 3));
    EXPECT_EQ(heard.refused[refused_before], "a second start sent too much");
    EXPECT_EQ(heard.refused[refused_before + 1], "a second start was cut short");
    EXPECT_NE(heard.refused[refused_before + 2].find("could not be read"), std::string::npos)
        << heard.refused[refused_before + 2];

    auto after = SingleInstance::start(folder, {{"velto", "after"}, "C:\\"}, {});
    ASSERT_TRUE(after.has_value()) << after.error();
    ASSERT_TRUE(heard.wait_for(2, refused_before + 3));
    EXPECT_EQ(heard.starts[0].args, (std::vector<std::string>{"velto", "before"}));
    EXPECT_EQ(heard.starts[1].args, (std::vector<std::string>{"velto", "after"}));
}

}  // namespace
}  // namespace velto::platform
