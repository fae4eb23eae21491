#include "platform/proxy_settings.h"

namespace velto::platform {

// No system-wide switch here: only the proxy variables of the environment count.
bool system_proxy_switch_on() { return false; }

}  // namespace velto::platform
