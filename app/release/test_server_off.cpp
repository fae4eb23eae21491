// The release program's recorder set-up never reads the test-server variables: it always asks the
// live service with the person's session. This object takes the place of the core library's own.
#define VELTO_TEST_SERVER_SETTING 0
// The whole definition, compiled again with the switch off.
#include "core/recorder_setup/test_server.cpp"  // NOLINT(bugprone-suspicious-include)
