#pragma once
// Bringing up the person's interface: the one road of every caller that shows it (the tray's items,
// the end of a sign-in, a note, the home page's "done", the web application's return after an
// outage), at an in-app page path or at its start. The set-up step installs the opener once (the
// local screens when this run uses them, else the signed-in web window); a program part that runs
// without the set-up (a unit test) installs its own or opens nothing.
#include <functional>
#include <optional>
#include <string>

#include "platform/app_shell.h"

namespace velto::app::windows {

using InterfaceOpener = std::function<void(platform::App&, const std::optional<std::string>&)>;

// Replaces the opener (thread-safe); answers the one it replaced.
InterfaceOpener set_interface_opener(InterfaceOpener opener);
// Opens the interface through the installed opener, at the path when one is given.
void open_interface(platform::App& app, const std::optional<std::string>& path);

}  // namespace velto::app::windows
