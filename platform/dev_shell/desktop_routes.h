#pragma once
// The dev shell's control routes for the simulated keyboard, lock screen and microphone, so that a person (or an
// end-to-end test) can hold the shortcut and speak into the microphone with a WAV file (the desktop's
// view and what a person does there by hand are the shell's own /shell/desktop routes):
//   POST /shell/desktop/key        {"vk": n, "down": bool}: a key goes down or up
//   POST /shell/desktop/lock       {"locked": bool}: the lock screen comes up or goes away
//   POST /shell/microphone/wav     body: a WAV file; the simulated microphone hears it once, from
//                                  its next block on (or from when it next opens); answer
//                                  {"ok": true, "seconds": its length}
// Each route checks the control token through `allowed` first. Handlers only touch the simulated
// desktop and audio host, which lock for themselves.
#include <httplib.h>

#include <functional>

namespace velto::platform::dev_shell {

using RouteCheck = std::function<bool(const httplib::Request&, httplib::Response&)>;

void add_desktop_routes(httplib::Server& server, RouteCheck allowed);

}  // namespace velto::platform::dev_shell
