#pragma once
// Asking the system not to slow the process down while it does heavy work, and not to let the
// computer fall asleep while a meeting records. Windows throttles the execution speed of background
// processes and sleeps when idle; Linux has no such per-process switches, so there the calls only
// record the request. The sleep hold is one process-wide record behind its own lock; each call is
// a few system calls and never waits for anything else.
#include <expected>
#include <string>

namespace velto::platform {

// Full: run at full speed; SystemDecides: give the decision back to the system.
enum class Pace { SystemDecides, Full };
// Never fails its caller.
void keep_full_speed(Pace pace);

// Whether the computer may sleep when idle.
enum class IdleSleep { Allowed, HeldOff };
// What a call to hold_off_sleep changed, for the caller's log.
enum class SleepChange { None, HeldOff, AllowedAgain };

// Holds idle sleep off with one power request ("velto is recording a meeting"), however often it
// is asked, or allows it again; asking for the state already in force changes nothing. Errors:
// "power request not created: {}" and "power request not set: {}" (sleep is not held off), "power
// request not cleared: {}" (the request is closed and sleep counts as allowed again anyway).
std::expected<SleepChange, std::string> hold_off_sleep(IdleSleep sleep);

}  // namespace velto::platform
