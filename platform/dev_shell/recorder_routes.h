#pragma once
// The dev shell's control routes for the simulated recorders and the PC's simulated Bluetooth
// (platform/sim/recorder.h), so that a person or a test can place a recorder beside the PC, press
// its button, put recordings on it, give it faults, and switch the PC's Bluetooth:
//   GET  /shell/recorders                    {"recorders": [recorder], "bluetooth": bluetooth}
//   POST /shell/recorders                    {"name", "owned": bool (both optional)}: a fresh
//                                            recorder, nearby, with no owner (owned: another
//                                            person's key); answer 201 with the recorder
//   POST /shell/recorders/<id>/nearby        {"nearby": bool}
//   POST /shell/recorders/<id>/button        {"press": "short" or "hold"}: a short press starts or
//                                            stops a take, a hold lets a new owner's key in for 60 s
//   POST /shell/recorders/<id>/files?dir=&name=&seconds=   body: the file's bytes (at most
//                                            kRecorderFileLimit), whatever its Content-Type
//   POST /shell/recorders/<id>/faults        {"refuseKey": "", "ERR" or "WAIT", "silent": [word],
//                                            "split", "merge", "noise", "smallMtu", "stall",
//                                            "burst": bool, "dropAfter": bytes or null}; all of
//                                            them: the faults from now on
//   POST /shell/recorders/<id>/erase         another PC erased it: owner, recordings and bonds go
//   GET  /shell/bluetooth                    bluetooth
//   POST /shell/bluetooth                    {"radio": "on", "off" or "missing", "access":
//                                            "allowed", "denied" or "unspecified"}, either or both
//   GET  /shell/bluetooth/pairings           {"pairings": [id]}
//   POST /shell/bluetooth/pairings           {"remove": id}: as removing the device in the settings
// A recorder: {"id", "name", "hasOwner", "nearby", "linked", "bonded", "battery", "clock", "take",
// "firmware", "files": [{"dir", "name", "size", "seconds"}], "faults"}. Its owner key is never
// shown. Errors: 400 (a body that does not read), 404 (no such recorder), 409 (the recorder's state
// does not read or cannot be written), each with {"error"}.
#include <httplib.h>

#include <cstddef>
#include <functional>

namespace velto::platform::dev_shell {

inline constexpr std::size_t kRecorderFileLimit = 64u * 1024u * 1024u;

void add_recorder_routes(httplib::Server& server,
                         std::function<bool(const httplib::Request&, httplib::Response&)> allowed);

}  // namespace velto::platform::dev_shell
