#include "platform/windows/clipboard.h"

#include <cstring>
#include <thread>

#include "platform/desktop.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {

ClipboardOpen::ClipboardOpen(HWND window) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (OpenClipboard(window)) {
            opened_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ClipboardOpen::~ClipboardOpen() {
    if (opened_) CloseClipboard();
}

std::optional<std::string> read_clipboard_bytes(UINT format) {
    HANDLE data = GetClipboardData(format);
    if (!data) return std::nullopt;
    const SIZE_T size = GlobalSize(data);
    if (size == 0 || size > kKeptBytesLimit) return std::nullopt;
    const void* bytes = GlobalLock(data);
    if (!bytes) return std::nullopt;
    std::string copy(static_cast<const char*>(bytes), size);
    GlobalUnlock(data);
    return copy;
}

bool set_clipboard_bytes(UINT format, std::string_view bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
    if (!block) return false;
    void* target = GlobalLock(block);
    if (!target) {
        GlobalFree(block);
        return false;
    }
    if (!bytes.empty()) std::memcpy(target, bytes.data(), bytes.size());
    GlobalUnlock(block);
    // Once set, the block belongs to the clipboard.
    if (!SetClipboardData(format, block)) {
        GlobalFree(block);
        return false;
    }
    return true;
}

std::optional<std::string> clipboard_format_name(UINT format) {
    wchar_t name[128];
    const int length = GetClipboardFormatNameW(format, name, 128);
    if (length <= 0) return std::nullopt;
    return to_utf8(std::wstring_view(name, static_cast<std::size_t>(length)));
}

UINT registered_format(std::string_view name) { return RegisterClipboardFormatW(to_wide(name).c_str()); }

}  // namespace velto::platform
