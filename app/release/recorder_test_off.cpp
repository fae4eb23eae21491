// The release program has no recorder test page: no window, no permission set, no handler of its
// commands, whatever VELTO_RECORDER_TEST says. This object takes the place of the app library's own.
#define VELTO_RECORDER_TEST_TOOL 0
// The whole definition, compiled again with the switch off.
#include "app/recorder_test/tool.cpp"  // NOLINT(bugprone-suspicious-include)
