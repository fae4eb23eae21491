#pragma once
// Whether the person's desktop session is locked right now. Recording flows ask about once a second
// while they listen, and end the take when it is: nobody speaks to a locked screen on purpose. One
// system query per call; no locks; a query that fails counts as not locked.

namespace velto::platform {

bool session_locked();

}  // namespace velto::platform
