#pragma once
// The tray's hooks as this build wires them: the screens window, the meeting road (start, stop,
// pause), the recorder's recording bar. What no part of this build offers yet (the calendar's
// coming-up meetings and meeting shortcut, the application updater) keeps the tray's null forms.
#include "platform/app_shell.h"

namespace velto::app::setup {

void install_tray_hooks();

}  // namespace velto::app::setup
