#pragma once
// The tray as the rest of the program reaches it, with the home page brought up the window module's
// way: over an open web window as its notice layer, else in the home window. Every other item
// goes to the tray in place (the stand-in until the tray itself exists).
#include <memory>

#include "app/state/neighbours.h"

namespace velto::app::setup {

// Puts the home-page road in front of the tray the neighbours hold now (once per run).
void route_home_through_window_module();

}  // namespace velto::app::setup
