#pragma once
// The two questions the clean-up of a removed account asks before it deletes anything: who is
// signed in now, and whether a meeting is being recorded now. Each takes the lock of the state it
// reads, through the operation it calls, and returns at once.
#include <optional>
#include <string>

#include "app/session/session.h"
#include "platform/app_shell.h"

namespace velto::app::session {

// The id of the person signed in now (e-mail and name dropped), or nothing.
std::optional<std::string> signed_in_id(const Session& session);

// Whether a meeting records on this PC now.
bool meeting_running(platform::App& app);

}  // namespace velto::app::session
