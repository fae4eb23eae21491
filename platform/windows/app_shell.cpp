#include "platform/app_shell.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "platform/audio_host.h"
#include "platform/dev_shell/dev_shell.h"
#include "platform/development_starts.h"
#include "platform/windows/webview_shell.h"

namespace velto::platform {
namespace {

// velto.exe is a windowed program, so it has no console of its own. The dev shell's form, started
// from a console, joins that console: Ctrl+C, Ctrl+Break and the console closing reach it there and
// run its quit (the dev shell's stop watch), and its addresses are printed into it. A stream the
// parent handed over (a pipe, a file, as the tests and scripts/run give) stays where it goes.
void join_parent_console() {
    const auto handed_over = [](DWORD which) {
        const HANDLE h = GetStdHandle(which);
        return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
    };
    const bool out = handed_over(STD_OUTPUT_HANDLE), err = handed_over(STD_ERROR_HANDLE);
    if (GetConsoleWindow() == nullptr && !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!out && std::freopen("CONOUT$", "w", stdout)) std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!err && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace

// velto.exe shows its windows in webviews; started with "--dev-shell" it serves them through the dev
// shell on 127.0.0.1 instead, with the simulated microphone, as on Linux (a machine without the
// WebView2 runtime or a microphone, such as wine here, runs it that way).
std::expected<std::unique_ptr<Shell>, std::string> Builder::build(const ShellConfig& config) {
    parts_.args = args_;
    const bool asked = dev_shell_asked() || std::find(args_.begin(), args_.end(), kDevShellArgument) != args_.end();
    // A release build has no dev shell (its start refuses the argument before it gets here).
    if (asked && !development_starts_built()) return std::unexpected(std::string(kDevShellRefused));
    if (asked) {
        join_parent_console();
        use_simulated_audio();
        return dev_shell::start(std::move(parts_), config);
    }
    return webview_shell::start(std::move(parts_), config);
}

}  // namespace velto::platform
