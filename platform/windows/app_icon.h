#pragma once
// velto.exe's application icon: the icon group 1 of its resources (cmake/velto.rc.in, six
// images drawn by scripts/make-bundle-icons), which its window classes and the taskbar show.
#include <windows.h>

namespace velto::platform {

inline constexpr WORD kAppIconResource = 1;

// The icon at the system's large-icon size (32 pixels where the system says less than 1); null when
// the program carries none (as the test programs do). Shared: never destroyed.
HICON app_icon();

}  // namespace velto::platform
