#include "platform/library_search.h"

#include <windows.h>

#include <stdlib.h>

namespace velto::platform {

void keep_library_search_from_the_current_folder() { (void)SetDllDirectoryW(L""); }

bool drop_tls_key_log_variable() {
    // libcurl reads it through GetEnvironmentVariableA; the C library keeps a copy of its own.
    const bool set = GetEnvironmentVariableW(L"SSLKEYLOGFILE", nullptr, 0) > 0 || _wgetenv(L"SSLKEYLOGFILE");
    (void)SetEnvironmentVariableW(L"SSLKEYLOGFILE", nullptr);
    (void)_wputenv_s(L"SSLKEYLOGFILE", L"");
    return set;
}

}  // namespace velto::platform
