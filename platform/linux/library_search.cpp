#include "platform/library_search.h"

#include <stdlib.h>

#include <cstdlib>

namespace velto::platform {

// The dynamic loader never searches the current folder unless told to (LD_LIBRARY_PATH, an rpath).
void keep_library_search_from_the_current_folder() {}

bool drop_tls_key_log_variable() {
    const bool set = std::getenv("SSLKEYLOGFILE") != nullptr;
    ::unsetenv("SSLKEYLOGFILE");
    return set;
}

}  // namespace velto::platform
