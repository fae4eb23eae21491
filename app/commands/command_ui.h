#pragma once
// The interface side of the sign-in and sign-out flows as the commands use it: the running
// program's own (events to the home window, the home window, the tray, notices, the web windows,
// usage and the offline state).
#include "app/signin/app_ui.h"

namespace velto::app::commands {

using CommandUi = signin::AppUi;

}  // namespace velto::app::commands
