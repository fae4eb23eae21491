#include "platform/development_starts.h"

// The build decides: VELTO_DEVELOPMENT_STARTS is given to this file alone (1, or 0 in a release
// build), so that a release program can link this file compiled with 0 in place of the library's.
#ifndef VELTO_DEVELOPMENT_STARTS
#define VELTO_DEVELOPMENT_STARTS 0
#endif

namespace velto::platform {

bool development_starts_built() { return VELTO_DEVELOPMENT_STARTS != 0; }

}  // namespace velto::platform
