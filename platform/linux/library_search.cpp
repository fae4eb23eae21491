#include "platform/library_search.h"

namespace velto::platform {

// The dynamic loader never searches the current folder unless told to (LD_LIBRARY_PATH, an rpath).
void keep_library_search_from_the_current_folder() {}

}  // namespace velto::platform
