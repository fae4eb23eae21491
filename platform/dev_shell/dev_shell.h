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
//   GET  <any path>            the page (the application's scheme handler answers it); for a web
//                              window a redirect to its view port (web_view.h), which shows the
//                              window's page to a person's browser; for a window that is gone, a
//                              browser (Accept: text/html) gets a page that says so
//   POST invoke/<command>      body: JSON arguments (or raw bytes as application/octet-stream);
//                              answer: {"ok": value} or {"error": text}, whatever the name. The
//                              opener's "plugin:opener|open_url" is answered by the shell itself,
//                              before the access check, for the callers the application admits
//                              (opener_command in app_shell.h). Arguments over the page-message
//                              limits (json_limits.h) are refused before anything reads them. The call
//                              must carry the shell's own origin (http://127.0.0.1:<port>) in its
//                              Origin header; a call without it is admitted by no grant. The access
//                              check runs first ("Command X not allowed by ACL"), then the handler
//                              ("Command X not found" when none took it).
//   GET  events?after=<n>      events emitted to the window: [{"seq", "event", "payload"}]; the
//                              page's global object polls it for `__VELTO__.listen(event, handler)`
//   POST emit/<event>          body: the page's JSON value: `__VELTO__.emit(event, payload)` hands it
//                              to the program's listeners with this window's label (own origin only);
//                              a body over the page-message limits is refused (400, or 413 for size)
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
//   GET  /shell/tray           {"id", "tooltip", "icon": null (the program's own) or {"width", "height",
//                              "rgba": [bytes]}, "menu": [{"kind": "item", "id", "label", "enabled"} |
//                              {"kind": "separator"} | {"kind": "submenu", "label", "enabled", "entries"}]}
//   POST /shell/tray/menu/<id> the person chooses the item (only an enabled item of the menu in place;
//                              anything else: 404)
//   POST /shell/tray/click/<left-up|left-down|right-up|double>
//   POST /shell/exit-request   an exit request: without a body the one closing the last window makes
//                              (refused by velto: 409 with the reason), {"code": n} one with a code
//   POST /shell/window/<label>/close   the window's close button
//   POST /shell/window/<label>/place   {"x", "y", "width", "height"}: the person moves or resizes the
//                              window to this outer frame (a move and a resize event follow)
//   POST /shell/window/<label>/focus   the person brings the window to the front (a focus event)
//   POST /shell/window/<label>/blur    the person turns to another application (a blur event)
//   Web windows (App::create_web_window) keep a webview record; what their page does comes in here:
//   GET  /shell/window/<label>/webview  {"label", "url", "title", "visible", "focused", "size", "minSize",
//                              "dataFolder", "initScripts", "scriptsRun", "cookies": [{"name", "value",
//                              "domain", "path", "httpOnly", "secure", "sameSite", "expires"}],
//                              "windowBackground", "webviewBackground", "theme"}
//   POST /shell/window/<label>/navigate   {"url"}: the page navigates its top frame; {"allowed"} is the
//                              application's verdict (allowed: the address changes and the page loads)
//   POST /shell/window/<label>/title      {"title"}: the page's title changed; {"title"} the title bar's
//   POST /shell/window/<label>/new-window {"url"}: the page asks for a window (never made)
//   POST /shell/window/<label>/question   {"kind"}: the page asks a question; {"answer"} its code
//   POST /shell/window/<label>/download   {"url", "path"}: the page starts a download into the path;
//                              {"allowed", "path"} the application's verdict and the path it goes to
//   POST /shell/window/<label>/download-finished {"url", "path" (or null), "ok"}: the download ended
//   POST /shell/window/<label>/invoke/<command>  {"origin", "args"}: the page invokes a command; it is
//                              admitted only from the origin of the window's current address, and
//                              held to the page-message limits like a page's own call
//   The cookie jar of a web window is the file cookies.json in its browser data folder.
//   GET  /shell/opened         {"urls": [...], "files": [...], "revealed": [...], "notifications": [...],
//                              "toasts": [{"identity", "group", "xml"}]}: files opened with their program,
//                              files shown selected in their folder
//   POST /shell/opener         {"refuse": text or null}: while a text is set, the system refuses every
//                              address or folder the program asks it to open, with that text
//   the desktop, keys and the simulated microphone: desktop_routes.h

}  // namespace velto::platform::dev_shell
