#pragma once
// The recorder test page of a development build: whether this run carries it, its window, its
// permission set and the dispatch of its 21 commands.
//
// The build decides first (CMake option VELTO_RECORDER_TEST_TOOL, off for release builds), the run
// second: only with the option on and VELTO_RECORDER_TEST exactly "1" does the tray offer the
// item, does the window `recorder-test` open, is the set `recorder-test-page` added (for that
// window's local page only) and are the commands handled. Otherwise none of that exists and every
// invoke of the commands is refused before it reaches a handler.
#include <string_view>

#include "platform/app_shell.h"
#include "platform/environment.h"

namespace velto::app::recorder_test {

inline constexpr std::string_view kVariable = "VELTO_RECORDER_TEST";
inline constexpr std::string_view kWindowTitle = "velto test (debug)";
inline constexpr std::string_view kPageUrl = "velto://localhost/recorder-test.html";

// Whether the build carries the page's window and commands.
bool tool_built();
// The build carries it and the variable is exactly "1".
bool enabled(const platform::Environment& env = platform::system_environment());

// Opens the window (granting its commands once) or raises it; nothing when not enabled.
void open_window(platform::App& app);

// The shell's handler: the 21 commands when enabled, every other name to the command table.
bool invoke_handler(platform::App& app, platform::InvokeRequest request, platform::Responder reply);

// The window's close gives a held set-up reservation back.
void on_window_event(platform::App& app, const std::string& label, const platform::WindowEvent& event);

}  // namespace velto::app::recorder_test
