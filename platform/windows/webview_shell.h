#pragma once
// The application shell on Windows: native top-level windows, each with a WebView2 webview
// (webview_host.h) that shows its page, the command channel and events over the webview's
// messages, the notification-area icon and menu (tray_icon.h), balloon notices, opening links and
// folders through the system, deep links (registered for the user by the application through
// platform/link_schemes.h) handed over by the single instance, and the Win32 message loop that owns the main thread.
//
// Threads: every window, webview and icon call runs on the main thread. App calls made on another
// thread are posted to the loop; those with an answer (creating a window, a window's place) wait
// for it, at most 10 s, and fail when the loop is gone. Without the WebView2 runtime the windows
// still open, native and empty, and say why; everything else (icon, deep links, dictation) works.
//
// Page protocol: the shell puts `window.__VELTO__` in every page ahead of the page's own scripts:
// `invoke(command, args)` posts {"id", "cmd", "args"} and resolves with the answer {"id", "ok"} or
// rejects with {"id", "error"}; `listen(event, handler)` hears {"event", "payload"} messages;
// `emit(event, payload)` posts {"emit", "payload"}, handed to the program's page-event listeners
// (only from a page of the own origin). A call or event is handed on with the shell's own record of
// the window and of the page that sent it. A floating window (WindowSpec::floating) is a popup that
// stays on top, never activates, stays out of the taskbar and shows its page on a transparent ground.
#include <expected>
#include <memory>
#include <string>

#include "platform/app_shell.h"

namespace velto::platform::webview_shell {

std::expected<std::unique_ptr<Shell>, std::string> start(Builder::Parts parts, const ShellConfig& config);

// The hidden window's class name (tests find the shell's window by it).
inline constexpr const wchar_t* kShellWindowClass = L"VeltoShellWindow";

// The script that defines `window.__VELTO__` in every page (see above).
extern const char* const kBridgeScript;

}  // namespace velto::platform::webview_shell
