#pragma once
// The hidden clipboard window on Windows: a message-only window of the class "velto-clipboard" that
// owns the clipboard while a paste or a selection read works on it. The offered text waits in a
// slot of the window object and is handed out only when a program asks for it
// (delayed rendering); the window notes whether that program was the expected one.
//
// The window and its slot belong to the thread that made it: its messages are handled when that
// thread pumps them or calls a clipboard function. Opening the clipboard waits at most 40 x 10 ms.
#include <expected>
#include <memory>
#include <string>

#include "platform/desktop.h"

namespace velto::platform {

// Errors: the system's text for a failed window creation.
std::expected<std::unique_ptr<ClipboardWindow>, std::string> make_clipboard_window();

}  // namespace velto::platform
