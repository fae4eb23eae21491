#include "platform/windows/app_icon.h"

namespace velto::platform {

HICON app_icon() {
    const int width = GetSystemMetrics(SM_CXICON), height = GetSystemMetrics(SM_CYICON);
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON,
                                         width < 1 ? 32 : width, height < 1 ? 32 : height, LR_SHARED));
}

}  // namespace velto::platform
