#include "platform/certificate_store.h"

namespace velto::platform {

// OpenSSL on Windows has no bundle of its own: the peers are checked against the Windows store.
bool use_system_certificate_store() { return true; }

}  // namespace velto::platform
