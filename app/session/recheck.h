#pragma once
// The re-check of a kept session: ask the service who a token belongs to and bring the session
// state in line with the answer (renew the person, end a refused session with its reason, note a
// deletion under way). The request (30 s at most) runs outside every lock, so each change applies
// only while the token is still the current one. Blocking: run it on the blocking pool.
#include <expected>
#include <string_view>

#include "app/session/session.h"

namespace velto::app::session {

// True: the check did not end the session (the person was named, a deletion is under way, or the
// token is no longer current). False: this check ended it. An error: the service did not answer
// or decided nothing, and nothing changed.
std::expected<bool, AuthError> recheck(Session& session, std::string_view token);

}  // namespace velto::app::session
