#include "platform/library_search.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace velto::platform {
namespace {

// libcurl opens the file SSLKEYLOGFILE names at its start and writes every TLS secret of velto's
// calls there: after velto's start neither the system's environment (which libcurl reads, through
// the ANSI call) nor the C library's copy has it.
TEST(WindowsLibrarySearch, NoKeyLogVariableIsLeftForTheLibraries) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"SSLKEYLOGFILE", L"C:\\keys.log"));
    ASSERT_EQ(_wputenv_s(L"SSLKEYLOGFILE", L"C:\\keys.log"), 0);
    EXPECT_TRUE(drop_tls_key_log_variable());
    char value[64] = {};
    EXPECT_EQ(GetEnvironmentVariableA("SSLKEYLOGFILE", value, sizeof value), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    EXPECT_EQ(std::getenv("SSLKEYLOGFILE"), nullptr);
    EXPECT_FALSE(drop_tls_key_log_variable());
}

// The web runtime's switches and profile folder leave both copies of the environment (the runtime
// reads the system's, and its browser process inherits it); the runtime's folder stays, for velto
// chooses the runtime by it. The drops are noted for the start's log.
TEST(WindowsLibrarySearch, TheWebRuntimesSwitchesLeaveTheEnvironment) {
    const auto before = dropped_environment_variables().size();
    for (const auto* name : {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"WEBVIEW2_USER_DATA_FOLDER",
                             L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"}) {
        ASSERT_TRUE(SetEnvironmentVariableW(name, L"--ssl-key-log-file=C:\\keys.log"));
        ASSERT_EQ(_wputenv_s(name, L"--ssl-key-log-file=C:\\keys.log"), 0);
    }
    EXPECT_EQ(drop_web_runtime_switch_variables(),
              (std::vector<std::string>{"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "WEBVIEW2_USER_DATA_FOLDER"}));
    for (const auto* name : {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "WEBVIEW2_USER_DATA_FOLDER"}) {
        char value[64] = {};
        EXPECT_EQ(GetEnvironmentVariableA(name, value, sizeof value), 0u) << name;
        EXPECT_EQ(std::getenv(name), nullptr) << name;
    }
    char kept[64] = {};
    EXPECT_GT(GetEnvironmentVariableA("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", kept, sizeof kept), 0u);
    const auto dropped = dropped_environment_variables();
    EXPECT_EQ(std::vector<std::string>(dropped.begin() + static_cast<std::ptrdiff_t>(before), dropped.end()),
              (std::vector<std::string>{"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "WEBVIEW2_USER_DATA_FOLDER"}));
    EXPECT_TRUE(drop_web_runtime_switch_variables().empty());
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    _wputenv_s(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"");
}

}  // namespace
}  // namespace velto::platform
