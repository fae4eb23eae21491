#include "platform/library_search.h"

#include <windows.h>

namespace velto::platform {

void keep_library_search_from_the_current_folder() { (void)SetDllDirectoryW(L""); }

}  // namespace velto::platform
