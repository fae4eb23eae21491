#pragma once
// How many processors this process may run on: those its affinity allows (a process held to two of
// eight runs on two), else what the system reports; 0 when it reports nothing.

namespace velto::platform {

unsigned usable_processors();

}  // namespace velto::platform
