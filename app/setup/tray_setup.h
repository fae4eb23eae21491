#pragma once
// The tray's hooks as this build wires them: the screens window, the meeting road (start, stop,
// pause), the recorder's recording bar, the updater, the calendar's coming-up meetings and the
// meeting shortcut.
#include "platform/app_shell.h"

namespace velto::app::setup {

// `updates_checkable`: whether this build has an update feed and its key, so that the tray offers the
// check only where asking can find anything (known from the build before the updater is made).
void install_tray_hooks(bool updates_checkable);

}  // namespace velto::app::setup
