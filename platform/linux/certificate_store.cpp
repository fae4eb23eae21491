#include "platform/certificate_store.h"

namespace velto::platform {

// OpenSSL reads the distribution's bundle (/etc/ssl/certs) on its own.
bool use_system_certificate_store() { return false; }

}  // namespace velto::platform
