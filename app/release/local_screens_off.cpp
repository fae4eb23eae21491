// The release program names no local screens location (the test build does): the local screens
// window is never used. This object takes the place of the app library's own.
#define VELTO_LOCAL_SCREENS_LOCATION ""
// The whole definition, compiled again without the location.
#include "app/local_web/screens_start.cpp"  // NOLINT(bugprone-suspicious-include)
