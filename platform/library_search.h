#pragma once
// Where the process looks for a library named without a folder: never in the current folder, which
// may be any folder the program was started from (a link's, a download's). On Windows the current
// folder leaves the search order (SetDllDirectoryW with an empty text); the system folder and the
// program's own stay. Elsewhere it does nothing. The program's entry calls it while the program
// loads (app/main.cpp), before any library is loaded by name.
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform {

void keep_library_search_from_the_current_folder();

// Drops SSLKEYLOGFILE from the process's environment (the system's and the C library's), so that no
// library that honours it (libcurl does, at its start) writes the secrets of velto's TLS calls to a
// file a user variable names. Called while the program loads, before any library starts. True when
// the variable was set.
bool drop_tls_key_log_variable();

// The variables the WebView2 runtime reads at the start of its environment beside what velto hands
// it: switches for its browser process (a switch can write the web windows' TLS secrets to a file)
// and a profile folder in place of velto's own. velto never reads them itself; the runtime's own
// folder and channel (WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, WEBVIEW2_RELEASE_CHANNEL_PREFERENCE) velto
// reads itself to choose the runtime it starts, and hands the runtime that choice.
inline constexpr std::string_view kWebRuntimeSwitchVariables[] = {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
                                                                  "WEBVIEW2_USER_DATA_FOLDER"};
// Drops those from the process's environment (the system's and the C library's); a release calls it
// while the program loads, before the runtime starts. The names of those that were set.
std::vector<std::string> drop_web_runtime_switch_variables();

// What the program's entry drops while it loads (app/main.cpp), before any library starts: the key
// log file's variable always, and in a release (no development starts built) the web runtime's
// switches too; a development build keeps those for its developer.
void drop_variables_at_load();

// Takes one variable out of the process's environment: the system's (on Windows libraries read it
// through GetEnvironmentVariableA or W, and child processes inherit it) and the C library's own copy;
// true when either had it, and then noted (below).
bool drop_environment_variable(std::string_view name);

// The variables the drops above took out of this process's environment, in the order they were
// taken, for the start's log.
std::vector<std::string> dropped_environment_variables();
// Notes one more (the drops above call it).
void note_dropped_environment_variable(std::string_view name);

}  // namespace velto::platform
