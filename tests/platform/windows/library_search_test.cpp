#include "platform/library_search.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>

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

}  // namespace
}  // namespace velto::platform
