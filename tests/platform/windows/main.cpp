#include <windows.h>
#include <shellapi.h>

#include <gmock/gmock.h>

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
    return RUN_ALL_TESTS();
}
