#pragma once
// The tray neighbour's road to the person's interface: where the local screens are in use, every
// "open the interface" reaches the screens window.
namespace velto::app::setup {

// Puts the screens window behind the tray neighbour's open_screens_window; the neighbour's other
// members answer as before.
void install_screens_window();

}  // namespace velto::app::setup
