#include "platform/app_shell.h"

#include <algorithm>

#include "platform/audio_host.h"
#include "platform/dev_shell/dev_shell.h"
#include "platform/windows/webview_shell.h"

namespace velto::platform {

// velto.exe shows its windows in webviews; started with "--dev-shell" it serves them through the dev
// shell on 127.0.0.1 instead, with the simulated microphone, as on Linux (a machine without the
// WebView2 runtime or a microphone, such as wine here, runs it that way).
std::expected<std::unique_ptr<Shell>, std::string> Builder::build(const ShellConfig& config) {
    parts_.args = args_;
    if (dev_shell_asked() || std::find(args_.begin(), args_.end(), kDevShellArgument) != args_.end()) {
        use_simulated_audio();
        return dev_shell::start(std::move(parts_), config);
    }
    return webview_shell::start(std::move(parts_), config);
}

}  // namespace velto::platform
