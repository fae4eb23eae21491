#pragma once
// The dev shell's control routes for the desktop (shown_desktop.h) and the simulated microphone, so
// that a person (or an end-to-end test) can look at the applications, hold the shortcut, type and
// speak into the microphone with a WAV file:
//   GET  /shell/desktop            {"apps": [{"window", "name", "exe", "text", "selectionStart",
//                                  "selectionEnd", "password"}], "foreground", "clipboard"}
//   POST /shell/desktop/key        {"vk": n, "down": bool}: a key goes down or up
//   POST /shell/desktop/lock       {"locked": bool}: the lock screen comes up or goes away (the
//                                  simulated desktop only)
//   POST /shell/desktop/<type|select|front|password>  what a person does there by hand: {"text"}
//                                  typed into the field in front, {"start", "end"} selected in it,
//                                  {"window"} brought to the front, {"password": bool} the field in
//                                  front becomes a password box (or a plain text field again); the
//                                  answer is the desktop as GET shows it
//   POST /shell/microphone/wav     body: a WAV file; the simulated microphone hears it once, from
//                                  its next block on (or from when it next opens); answer
//                                  {"ok": true, "seconds": its length}
// Each route checks the control token through `allowed` first. Handlers only touch the desktop and
// the audio host, which lock for themselves.
#include <httplib.h>

#include <functional>

namespace velto::platform::dev_shell {

using RouteCheck = std::function<bool(const httplib::Request&, httplib::Response&)>;

void add_desktop_routes(httplib::Server& server, RouteCheck allowed);

}  // namespace velto::platform::dev_shell
