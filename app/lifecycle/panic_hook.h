#pragma once
// The panic hook: a panic on any thread, an exception nobody caught, or std::terminate leaves one
// error line in the log before it goes on its usual way through the hook or terminate handler that
// was in place before.
#include <string>

#include "core/base/panic.h"

namespace velto::app::lifecycle {

// "crash in thread <name> at <file>:<line>:<column>: <literal or (message not logged)>"; the name is the
// thread's own name, "main" for the main thread, else "unnamed".
std::string crash_line(const core::base::PanicInfo& info);

// Installs the hook once, chained to the panic hook and the terminate handler in place before it.
void install_panic_hook();

}  // namespace velto::app::lifecycle
