#pragma once
// What the application does when one of its windows is made, moved, resized, focused or asked to
// close: a new window gets its capture protection and, for the two web windows, its kept place; moves
// and resizes of those two are saved after a pause and a close request saves at once; focusing a main
// window lets the start-with-sign-in setting follow the system's start-up list.
//
// Runs on the shell's event loop. Locks: the file lock of the window places and the settings lock, each
// only for a short file access; the start-up list is read without any lock of ours.
#include <string>

#include "platform/app_shell.h"

namespace velto::app::windows {

// The window-event hook of the shell.
void on_window_event(platform::App& app, const std::string& label, platform::WindowEvent& event);

}  // namespace velto::app::windows
