// The release program has no place where a test holds the import, whatever VELTO_TEST_IMPORT_HOLD
// says. This object takes the place of the app library's own.
#define VELTO_IMPORT_HOLD_POINTS 0
// The whole definition, compiled again with the switch off.
#include "app/velto_import/hold_points.cpp"  // NOLINT(bugprone-suspicious-include)
