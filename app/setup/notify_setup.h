#pragma once
// The note alerts joined to the running program: an open-note link (at start or from a second
// start) opens the note through the notes watch's module, which opens the interface the screens
// window's way.

namespace velto::app::setup {

void install_note_alerts();

}  // namespace velto::app::setup
