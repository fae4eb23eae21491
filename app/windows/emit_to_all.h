#pragma once
// Telling every open window at once that something changed (history, settings, the account's
// preferences), with an event that carries no payload. Runs on any thread; no lock of its own.
#include <string_view>

#include "platform/app_shell.h"

namespace velto::app::windows {

// Sends an event without payload to every window.
void emit_to_all(platform::App& app, std::string_view event);

}  // namespace velto::app::windows
