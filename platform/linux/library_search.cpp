#include "platform/library_search.h"

#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace velto::platform {

bool drop_environment_variable(std::string_view name) {
    const std::string text(name);
    const bool set = std::getenv(text.c_str()) != nullptr;
    ::unsetenv(text.c_str());
    if (set) note_dropped_environment_variable(name);
    return set;
}

// The dynamic loader never searches the current folder unless told to (LD_LIBRARY_PATH, an rpath).
void keep_library_search_from_the_current_folder() {}

}  // namespace velto::platform
