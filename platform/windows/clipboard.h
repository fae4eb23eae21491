#pragma once
// The clipboard calls the paste and the selection read share: opening it with the retries another
// program's hold calls for, reading and writing one format's bytes, and format names. The clipboard
// is one per desktop: `ClipboardOpen` holds it open for the calling thread only while it lives, and
// opening waits at most 40 x 10 ms.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

inline constexpr std::string_view kClipboardBusy = "another program keeps the clipboard open";

// The clipboard held open (for a window, or for none) until this is dropped.
class ClipboardOpen {
public:
    // At most 40 attempts 10 ms apart; test `opened()`.
    explicit ClipboardOpen(HWND window);
    ~ClipboardOpen();
    ClipboardOpen(const ClipboardOpen&) = delete;
    ClipboardOpen& operator=(const ClipboardOpen&) = delete;
    bool opened() const { return opened_; }

private:
    bool opened_ = false;
};

// One format's data, only while the clipboard is open: none without data, for a block of 0 bytes
// or above 64 MiB, or when the block cannot be locked.
std::optional<std::string> read_clipboard_bytes(UINT format);
// Sets the bytes (at least 1 byte is allocated) as the format's data; the block is freed when the
// set fails. Only while the clipboard is open and emptied by this thread's window.
bool set_clipboard_bytes(UINT format, std::string_view bytes);
// A registered format's name (read with room for 128 units); none for predefined formats.
std::optional<std::string> clipboard_format_name(UINT format);
UINT registered_format(std::string_view name);

}  // namespace velto::platform
