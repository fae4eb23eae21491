#pragma once
// The dev shell's control routes for the desktop (shown_desktop.h) and the simulated microphone, so
// that a person (or an end-to-end test) can look at the applications, hold the shortcut, type and
// speak into the microphone with a WAV file:
//   GET  /shell/desktop            {"apps": [{"window", "name", "exe", "text", "selectionStart",
//                                  "selectionEnd", "password"}], "foreground", "clipboard"}
//   POST /shell/desktop/key        {"vk": n, "down": bool}: a key goes down or up
//   POST /shell/desktop/hot-key    {"modifiers": n, "vk": n, "held": bool}: another program takes a
//                                  system-wide hot key (the modifiers as hot_key.h numbers them) or
//                                  lets it go again; answer {"ok": true}, or 409 with the system's
//                                  text when the combination is held already
//   POST /shell/desktop/lock       {"locked": bool}: the lock screen comes up or goes away (the
//                                  simulated desktop only)
//   POST /shell/desktop/<type|select|front|password>  what a person does there by hand: {"text"}
//                                  typed into the field in front, {"start", "end"} selected in it,
//                                  {"window"} brought to the front, {"password": bool} the field in
//                                  front becomes a password box (or a plain text field again); the
//                                  answer is the desktop as GET shows it
//   POST /shell/microphone/wav     body: a WAV file of at most kWavLimit bytes, whatever the request
//                                  names as its Content-Type; the simulated microphone hears it once,
//                                  from its next block on (or from when it next opens); answer
//                                  {"ok": true, "seconds": its length}. A larger body is refused
//                                  before it is read (413 with the limit in its text).
//   POST /shell/speakers/wav      the same for the simulated speakers: the WAV is what the PC plays,
//                                  heard by a stream that records the speakers (a meeting's system
//                                  sound)
//   POST /shell/<microphone|speakers>/<unplug|replug>  the device is unplugged (its streams fail and
//                                  it is no longer the default) or a fresh one is plugged in as the
//                                  default; answer {"ok": true, "changed": whether it changed}
//   POST /shell/desktop/microphone-privacy  {"allowed": bool}: the system's microphone privacy
//                                  switch (allowed at start; read by the Linux form only)
//   GET  /shell/desktop/microphone-users  {"users": [{"name", "since"}]}: the programs the simulated
//                                  desktop lists as using the microphone (none at start), as Windows'
//                                  consent store names them ("C:#Program Files#Zoom#zoom.exe", a
//                                  package family name) with the start of their use (a file time)
//   POST /shell/desktop/microphone-users  {"users": [{"name", "since" (optional)}]}: the list from
//                                  now on; an entry without "since" goes on with the use of the same
//                                  name already listed, or starts a use now (read by the Linux form
//                                  only); answer as GET
//   POST /shell/desktop/network    {"metered": bool, "name": text or null}, either or both: the
//                                  simulated PC's internet connection, metered or not (not at start),
//                                  and its connection profile's name ("Network" at start; null: no
//                                  connection); answer {"ok": true, "metered", "name"} as they are now
//                                  (read by the Linux form only)
//   POST /shell/say                {"text": words, "holding": [vk, ...] (optional)}: espeak-ng speaks
//                                  the words into the simulated microphone, and the words go to the
//                                  development service of this run (POST <service>/dev/said) with
//                                  their loudness (said_loudness.h), when the run's service is one on
//                                  this machine, so that a service without a speech model can answer
//                                  them to the take whose audio holds them. With "holding" the keys go
//                                  down first (in order), the words play once the take's start cue
//                                  has played and a moment after it, as a person answers the cue, and
//                                  the keys go up again (in reverse) once the microphone has played
//                                  the words and a short pause: a take as a person dictates it.
//                                  Answer {"ok": true, "seconds": their length, "service": the
//                                  address the words went to, or null}, once the keys are up again.
// Each route checks the control token through `allowed` first. Handlers only touch the desktop and
// the audio host, which lock for themselves; the say route waits for the microphone (at most its
// words' length and 20 s more) on the server's thread.
#include <httplib.h>

#include <cstddef>
#include <functional>
#include <string>

namespace velto::platform::dev_shell {

using RouteCheck = std::function<bool(const httplib::Request&, httplib::Response&)>;

// 64 MiB: over half an hour of 16 kHz mono 16-bit sound, some minutes of 48 kHz stereo float.
inline constexpr std::size_t kWavLimit = 64u * 1024u * 1024u;

// The development service's own token, which its controls need (scripts/run sets it for the run).
inline constexpr const char* kDevServiceTokenVariable = "VELTO_DEV_SERVICE_TOKEN";

struct DesktopRouteOptions {
    // The web API origin of this run; words said go to it only when it is plain http on 127.0.0.1
    // or localhost.
    std::string service_origin;
    // The program that speaks: espeak-ng, found on the PATH.
    std::string speaker = "espeak-ng";
};

void add_desktop_routes(httplib::Server& server, RouteCheck allowed, DesktopRouteOptions options = {});

}  // namespace velto::platform::dev_shell
