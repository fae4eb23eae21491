#include "platform/crash_capture.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/platform/windows/child.h"
#include "tests/platform/windows/run_name.h"

namespace velto::platform {
namespace {

TEST(WindowsCrashCapture, StackHereHoldsTheCallersFrames) {
    const auto frames = stack_here();
    ASSERT_GE(frames.size(), 2u);
    for (auto f : frames) EXPECT_NE(f, 0u);
}

// A child that dereferences null: the capture hands the crash, named and with its stack, to the
// reporter before the process ends.
TEST(WindowsCrashCapture, AnAccessViolationReachesTheReportWithItsStack) {
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / (test::run_name("velto-crash-") + ".txt");
    wchar_t exe[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    std::wstring line = L"\"" + std::wstring(exe) + L"\" --child crash \"" + out.wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << "error " << GetLastError();
    // The report is written inside the filter; what the system does after it (a debugger under
    // wine) does not matter here, so the child is ended once the report is there.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string type, value;
    std::size_t frames = 0;
    while (std::chrono::steady_clock::now() < limit) {
        std::ifstream in(out);
        if (std::getline(in, type) && std::getline(in, value) && (in >> frames)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    WaitForSingleObject(pi.hProcess, 2000);
    TerminateProcess(pi.hProcess, 9);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    EXPECT_EQ(type, "EXCEPTION_ACCESS_VIOLATION");
    EXPECT_NE(value.find("write of address 0x0"), std::string::npos) << value;
    EXPECT_GE(frames, 2u);  // the crashing function and its callers
}

}  // namespace
}  // namespace velto::platform
