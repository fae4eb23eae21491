#pragma once
// The clean-up of a removed account asks two questions before it deletes anything: who is signed
// in now (here), and whether a meeting is being recorded now (state::meeting_running, with the
// meetings it asks). Each takes the lock of the state it reads, through the operation it calls,
// and returns at once.
#include <optional>
#include <string>

#include "app/session/session.h"

namespace velto::app::session {

// The id of the person signed in now (e-mail and name dropped), or nothing.
std::optional<std::string> signed_in_id(const Session& session);

}  // namespace velto::app::session
