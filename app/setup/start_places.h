#pragma once
// The variables of the environment that point velto at another place than its own: another web
// service, another web application (whose pages then get the web application's commands), a test
// server, a local model server, another folder or web runtime. Each one set is logged once at the
// start, so that a log tells where the run went. An address is shown as the origin and path velto
// takes from it (never a user name, password, query or fragment); a value velto does not take says
// so. No locks, no waits.
#include <string>
#include <vector>

#include "platform/environment.h"

namespace velto::app::setup {

// One line for each such variable that is set, in a fixed order; none when none is.
std::vector<std::string> places_from_environment(const platform::Environment& env);

// What velto took out of its environment while it loaded (platform/library_search.h), one line for
// each of `names`: the key log file's variable, and in a release the web runtime's switches.
std::vector<std::string> dropped_variable_lines(const std::vector<std::string>& names);

// Logs those lines and the dropped variables' ("start: " and the line, at information level).
void log_places_from_environment(const platform::Environment& env);

}  // namespace velto::app::setup
