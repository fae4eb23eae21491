#include "platform/library_search.h"

#include <windows.h>

#include <stdlib.h>

#include "platform/windows/wide_text.h"

namespace velto::platform {

// Out of the system's environment (libraries read it through GetEnvironmentVariableA or W, and
// child processes inherit it) and of the C library's own copy; true when either had it.
bool drop_environment_variable(std::string_view name) {
    const std::wstring wide = to_wide(name);
    const bool set = GetEnvironmentVariableW(wide.c_str(), nullptr, 0) > 0 || _wgetenv(wide.c_str());
    (void)SetEnvironmentVariableW(wide.c_str(), nullptr);
    (void)_wputenv_s(wide.c_str(), L"");
    if (set) note_dropped_environment_variable(name);
    return set;
}

void keep_library_search_from_the_current_folder() { (void)SetDllDirectoryW(L""); }

}  // namespace velto::platform
