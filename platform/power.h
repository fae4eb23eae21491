#pragma once
// Asking the system not to slow the process down while it does heavy work. Windows throttles the
// execution speed of background processes; Linux has no such per-process switch, so here the call
// only records the request.
namespace velto::platform {

// true: run at full speed; false: give the decision back to the system. Never fails its caller.
void keep_full_speed(bool busy);

}  // namespace velto::platform
