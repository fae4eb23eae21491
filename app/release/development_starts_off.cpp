// The release program's development starts, off: no dev shell, and neither VELTO_SIM_RECORDERS nor
// VELTO_LOCAL_MODEL_URL is read. This object takes the place of the platform library's own.
#define VELTO_DEVELOPMENT_STARTS 0
// The whole definition, compiled again with the switch off.
#include "platform/development_starts.cpp"  // NOLINT(bugprone-suspicious-include)
