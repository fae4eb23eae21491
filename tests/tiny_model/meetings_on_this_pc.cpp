// The meeting finish's on-device switch, on: this test build of velto transcribes meetings on this
// PC with the tiny model it ships when the person's plan keeps them off the service, so that the
// end-to-end tests reach that road. This object takes the place of the library's own.
#define VELTO_MEETINGS_ON_THIS_PC 1
// The whole definition, compiled again with the switch on.
#include "speech/meeting/ondevice.cpp"  // NOLINT(bugprone-suspicious-include)
