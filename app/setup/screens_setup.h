#pragma once
// The road to the person's interface: every "open the interface" reaches the screens window's
// opener (the local screens where this run uses them, else the signed-in web window at the web
// application's origin).
namespace velto::app::setup {

// Installs the screens window's opener as the interface opener.
void install_screens_window();

}  // namespace velto::app::setup
