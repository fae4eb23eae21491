#pragma once
// The note alerts joined to the running program: an open-note link (at start or from a second
// start) opens the note through the notes watch's module, which opens the interface the screens
// window's way, and the pages' notifications row is answered by its module.
#include "platform/app_shell.h"

namespace velto::app::setup {

void install_note_alerts(platform::App& app);

}  // namespace velto::app::setup
