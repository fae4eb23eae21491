#pragma once
// Injected keyboard input: each key event becomes one keyboard record carrying the program's own
// mark in its extra information, and a sequence goes to the system in one call so that nothing
// the person types can fall between its keys. No locks; the call returns at once.
#include <windows.h>

#include <span>
#include <vector>

#include "platform/desktop.h"

namespace velto::platform {

// A virtual key gets its scan code (none for the unassigned key) and the extended flag for the
// Win keys, Right Ctrl and Right Alt; a UTF-16 unit is sent as a Unicode key.
std::vector<INPUT> input_records(std::span<const KeyEvent> events);

// True when the system accepted every record; an empty list sends nothing and counts as accepted.
bool send_input_records(std::span<const KeyEvent> events);

}  // namespace velto::platform
