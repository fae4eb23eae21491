#pragma once
// Two process-wide flags the connect flow keeps in step with the linked recorder and the rest of
// the program reads: whether the recorder records now, and whether the tray's main recorder action
// is Connect velto (else Start recording). Each is swapped atomically, so exactly one caller sees
// a change; only a change is logged, told to the home window ("velto-recording-changed", no
// payload) and followed by the update offer or the tray's menu.
#include <string_view>

#include "app/velto_import/rows.h"
#include "platform/app_shell.h"

namespace velto::app::velto_import {

inline constexpr std::string_view kRecordingChanged = "velto-recording-changed";

// The recorder says it records (true) or not (false). `app` may be null (no shell yet): the flag
// still changes and is logged.
void set_recording(platform::App* app, bool recording);
bool recorder_recording();

void set_connect_main_action(platform::App* app, bool connect);
bool connect_main_action();

}  // namespace velto::app::velto_import
