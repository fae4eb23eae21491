#include "platform/app_shell.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "platform/audio_host.h"
#include "platform/dev_shell/dev_shell.h"
#include "platform/dev_shell/stop_signals.h"
#include "platform/windows/webview_shell.h"

namespace velto::platform {
namespace {

// velto.exe is a windowed program, so it has no console of its own. The dev shell's form prints its
// addresses for the developer who started it: from a console, into that console. A stream the
// parent handed over (a pipe, a file, as the tests and scripts/run give) stays where it goes.
void print_to_parent_console() {
    const auto handed_over = [](DWORD which) {
        const HANDLE h = GetStdHandle(which);
        return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
    };
    const bool out = handed_over(STD_OUTPUT_HANDLE), err = handed_over(STD_ERROR_HANDLE);
    if (out && err) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!out && std::freopen("CONOUT$", "w", stdout)) std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!err && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

// The webview shell with the console's stop events: Ctrl+C, Ctrl+Break, the console closing, the
// user logging off and Windows shutting down reach a process that has a console (wine also hands a
// SIGINT to it as Ctrl+C). Each asks the event loop to exit with code 0, so the run callback's quit
// saves the work as the tray's Quit does, instead of the system ending the process at once. The
// watch goes when the loop has ended: for the last three events the system waits for that.
class ConsoleStops final : public Shell {
public:
    explicit ConsoleStops(std::unique_ptr<Shell> inner) : inner_(std::move(inner)) {
        if (inner_->handed_over()) return;
        stops_ = dev_shell::StopSignals::watch([&app = inner_->app()](int signal) {
            std::fprintf(stderr, "velto: %s: velto saves its work and quits\n", dev_shell::stop_signal_name(signal));
            app.exit(0);
        });
    }
    bool handed_over() const override { return inner_->handed_over(); }
    App& app() override { return inner_->app(); }
    int run(std::function<void(App&, RunEvent&)> callback) override {
        const int code = inner_->run(std::move(callback));
        stops_.reset();
        return code;
    }
    std::string controls_address() const override { return inner_->controls_address(); }

private:
    std::unique_ptr<Shell> inner_;
    std::unique_ptr<dev_shell::StopSignals> stops_;
};

}  // namespace

// velto.exe shows its windows in webviews; started with "--dev-shell" it serves them through the dev
// shell on 127.0.0.1 instead, with the simulated microphone, as on Linux (a machine without the
// WebView2 runtime or a microphone, such as wine here, runs it that way).
std::expected<std::unique_ptr<Shell>, std::string> Builder::build(const ShellConfig& config) {
    parts_.args = args_;
    if (dev_shell_asked() || std::find(args_.begin(), args_.end(), kDevShellArgument) != args_.end()) {
        print_to_parent_console();
        use_simulated_audio();
        return dev_shell::start(std::move(parts_), config);
    }
    auto shell = webview_shell::start(std::move(parts_), config);
    if (!shell) return shell;
    return std::make_unique<ConsoleStops>(std::move(*shell));
}

}  // namespace velto::platform
