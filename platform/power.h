#pragma once
// Asking the system not to slow the process down while it does heavy work. Windows throttles the
// execution speed of background processes; Linux has no such per-process switch, so here the call
// only records the request.
namespace velto::platform {

// Full: run at full speed; SystemDecides: give the decision back to the system.
enum class Pace { SystemDecides, Full };
// Never fails its caller.
void keep_full_speed(Pace pace);

}  // namespace velto::platform
