#pragma once
// The tray's hooks as this build wires them: the screens window, the meeting road (start, stop,
// pause), the recorder's recording bar, the updater, the calendar's coming-up meetings and the
// meeting shortcut.
#include "platform/app_shell.h"

namespace velto::app::setup {

void install_tray_hooks();

}  // namespace velto::app::setup
