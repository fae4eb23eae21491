#include <windows.h>
#include <shellapi.h>

#include <gmock/gmock.h>

#include <string_view>

#include "platform/windows/wide_text.h"
#include "tests/platform/windows/child.h"

int main(int argc, char** argv) {
    // The arguments as Windows parses them, in UTF-8: what a started child was really given.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(velto::platform::to_utf8(wide[i]));
    LocalFree(wide);
    if (args.size() >= 3 && args[1] == velto::platform::test::child_flag)
        return velto::platform::test::run_child(std::vector<std::string>(args.begin() + 2, args.end()));
    testing::InitGoogleMock(&argc, argv);
    // The suite runs without a WebView2 runtime: a record of the test double that a killed run of the
    // webview suite or of the smoke test left behind goes first (its folder gone, one of the webview
    // suite's own, or on the Linux side, where no runtime is ever installed).
    const wchar_t* key = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    wchar_t folder[MAX_PATH * 2] = {};
    DWORD size = sizeof folder;
    if (RegGetValueW(HKEY_CURRENT_USER, key, L"EBWebView", RRF_RT_REG_SZ, nullptr, folder, &size) == ERROR_SUCCESS &&
        (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES ||
         std::wstring_view(folder).find(L"velto-webview2-runtime-") != std::wstring_view::npos ||
         std::wstring_view(folder).starts_with(L"Z:")))
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"EBWebView");
    return RUN_ALL_TESTS();
}
