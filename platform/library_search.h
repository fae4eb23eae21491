#pragma once
// Where the process looks for a library named without a folder: never in the current folder, which
// may be any folder the program was started from (a link's, a download's). On Windows the current
// folder leaves the search order (SetDllDirectoryW with an empty text); the system folder and the
// program's own stay. Elsewhere it does nothing. The program's entry calls it while the program
// loads (app/main.cpp), before any library is loaded by name.
namespace velto::platform {

void keep_library_search_from_the_current_folder();

// Drops SSLKEYLOGFILE from the process's environment (the system's and the C library's), so that no
// library that honours it (libcurl does, at its start) writes the secrets of velto's TLS calls to a
// file a user variable names. Called while the program loads, before any library starts. True when
// the variable was set.
bool drop_tls_key_log_variable();

}  // namespace velto::platform
