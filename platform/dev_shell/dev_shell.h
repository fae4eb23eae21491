#pragma once
// The dev shell: the application shell on a machine without a desktop. Window records live in
// memory; pages and the command channel are served over HTTP on 127.0.0.1 at a free port.
//
// Every request carries the per-run token (header "X-Velto-Token" or query "token"). A window's
// page lives under /window/<id>/ where <id> is a random handle the shell gave that window; a
// command invoked there is handed on with that window's label, so a page can never pose as
// another window. The controls under /shell/ (window list, tray, exit requests) need a second
// token of their own, which pages never see.
//
// On start it prints "velto dev shell: <control address>" and for each window it creates
// "velto window <label>: <page address>" on standard output. The copy that holds the single-instance
// lock keeps its control address in a private file beside the instance socket, so a second start
// can print "velto is already running; its dev shell: <control address>" before it ends.
//
// SIGTERM (the desktop session ends) and SIGINT (Ctrl+C) mark the session as ending and ask the
// event loop to exit with code 0: the run callback's quit work runs, the server stops, the address
// file and the instance socket go, and run() gives 0. A second such signal ends the process at once.
// On Windows (`velto.exe --dev-shell`, kDevShellArgument in app_shell.h) the console's Ctrl+C, Ctrl+Break and close
// events do the same, without marking the session: Windows says itself when it ends. There the server listens behind
// the door on a second port of 127.0.0.1 (host.h), the single instance is the named pipe's, and the
// desktop routes show the real (wine) desktop.
//
// A POST without a body counts as one with an empty body.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/app_shell.h"

namespace velto::platform::dev_shell {

// Builds the dev shell from the builder's parts and starts it: the single instance (a second start
// hands over and the shell's run() ends at once), the server, then the set-up hook.
std::expected<std::unique_ptr<Shell>, std::string> start(Builder::Parts parts, const ShellConfig& config);

// Page routes, relative to a window's page address:
//   GET  <any path>            the page (the application's scheme handler answers it)
//   POST invoke/<command>      body: JSON arguments (or raw bytes as application/octet-stream);
//                              answer: {"ok": value} or {"error": text}, whatever the name. The
//                              opener's "plugin:opener|open_url" is answered by the shell itself,
//                              before the access check (opener_command in app_shell.h). The call
//                              must carry the shell's own origin (http://127.0.0.1:<port>) in its
//                              Origin header; a call without it is admitted by no grant. The access
//                              check runs first ("Command X not allowed by ACL"), then the handler
//                              ("Command X not found" when none took it).
//   GET  events?after=<n>      events emitted to the window: [{"seq", "event", "payload"}]; the
//                              page's global object polls it for `__VELTO__.listen(event, handler)`
//   POST emit/<event>          body: the page's JSON value: `__VELTO__.emit(event, payload)` hands it
//                              to the program's listeners with this window's label (own origin only)
// Control routes:
//   GET  /shell/               the control page (index_page.h)
//   GET  /shell/windows        [{"label", "url", "visible", "focused", "address", "captureProtected",
//                                "place": {"x", "y", "width", "height", "maximized"}, "floating",
//                                "ignoresMouse"}] (outer frame; whether clicks go through the window)
//   POST /shell/cursor         {"x", "y"}: the mouse cursor moves there
//   GET  /shell/monitors       {"monitors": [{"bounds", "work", "scale"}], "cursor": {"x", "y"}}
//   POST /shell/monitors       {"x", "y", "width", "height", "scale"}: a monitor is plugged in (its work
//                              area is its rectangle less a 40-pixel taskbar at the bottom)
//   POST /shell/windows        {"label", "url"}: opens a window as the application would
//   POST /shell/tray/menu/<id> a tray menu item chosen
//   POST /shell/tray/click/<left-up|left-down|right-up|double>
//   POST /shell/exit-request   an exit request: without a body the one closing the last window makes
//                              (refused by velto: 409 with the reason), {"code": n} one with a code
//   POST /shell/window/<label>/close   the window's close button
//   POST /shell/window/<label>/place   {"x", "y", "width", "height"}: the person moves or resizes the
//                              window to this outer frame (a move and a resize event follow)
//   POST /shell/window/<label>/focus   the person brings the window to the front (a focus event)
//   POST /shell/window/<label>/blur    the person turns to another application (a blur event)
//   GET  /shell/opened         {"urls": [...], "notifications": [...], "toasts": [{"identity", "group", "xml"}]}
//   POST /shell/opener         {"refuse": text or null}: while a text is set, the system refuses every
//                              address or folder the program asks it to open, with that text
//   the desktop, keys and the simulated microphone: desktop_routes.h

}  // namespace velto::platform::dev_shell
