#pragma once
// Whether this build carries velto's development starts: the dev shell in place of velto's own
// windows (`--dev-shell`, kDevShellArgument in app_shell.h), the simulated recorders' folder named by
// VELTO_SIM_RECORDERS and the local model server's address named by VELTO_LOCAL_MODEL_URL. Every
// development and test build has them; a release build has none: its start refuses `--dev-shell`
// with kDevShellRefused and it never reads the two variables.
#include <string_view>

namespace velto::platform {

bool development_starts_built();

// What a release build says, on its standard error and in its log, to a start with `--dev-shell`,
// which then ends with kDevShellRefusedExit.
inline constexpr std::string_view kDevShellRefused =
    "velto: --dev-shell is a development start, and this build of velto has none: start velto without it";
inline constexpr int kDevShellRefusedExit = 2;

}  // namespace velto::platform
