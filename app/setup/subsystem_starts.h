#pragma once
// What the set-up step starts in the subsystems beyond a single call: usage, the indicator and the
// idle bar with their hooks, the meeting uploads and the meeting tasks, the first interface window,
// and the recorder's reconnect hook. Each is called once, on the main thread, in the set-up step's
// order; work that blocks is handed to a task.
#include <expected>
#include <functional>
#include <string>

#include "platform/app_shell.h"

namespace velto::app::setup {

// Usage events reach the usage module from here on; its sending passes start.
void start_usage_events(platform::App& app);
// The indicator pill (every state it shows reaches the idle bar too).
std::expected<void, std::string> create_indicator_window(platform::App& app);
// The idle bar, its Record and Quick note starting a meeting, naming the meeting shortcut in force.
void create_idle_bar_window(platform::App& app);
// The finishing of meetings (upload, the notes watch, a too-short recording's note trashed), the
// first upload pass and the pending-meetings task.
void start_meeting_uploads(platform::App& app);
// The tray's recent notes, the notes watch, the call offers and the calendar prompts.
void start_meeting_tasks(platform::App& app);
// The first window of a start with somebody signed in: the person's interface.
void open_interface_at_start(platform::App& app);

// The recorder's reconnect at start. The recorder's pairing installs it; until then there is none
// and the set-up step goes on without it.
using RecorderReconnect = std::function<void(platform::App&)>;
void set_recorder_reconnect(RecorderReconnect reconnect);
void reconnect_recorder_at_start(platform::App& app);

}  // namespace velto::app::setup
