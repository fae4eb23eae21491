#include "platform/app_shell.h"

#include "platform/dev_shell/dev_shell.h"

namespace velto::platform {

// On Linux the application shell is the dev shell.
std::expected<std::unique_ptr<Shell>, std::string> Builder::build(const ShellConfig& config) {
    parts_.args = args_;
    return dev_shell::start(std::move(parts_), config);
}

}  // namespace velto::platform
