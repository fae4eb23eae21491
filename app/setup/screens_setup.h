#pragma once
// The tray neighbour's roads to the person's interface: where the local screens are in use, every
// "open the interface" reaches the screens window; every "open the home" reaches the window module's
// home page (the notice layer over an open web window, else the home window).
namespace velto::app::setup {

// Puts the screens window behind the tray neighbour's open_screens_window and the home page behind
// its open_app_window and its "open" item; the neighbour's other members answer as before.
void install_screens_window();

}  // namespace velto::app::setup
