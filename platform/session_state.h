#pragma once
// Whether the person's desktop session is disconnected right now: another Windows user was switched
// to, or a Remote Desktop connection dropped. A recording meeting asks every 2 s and pauses while
// nobody is at this session. One system query per call; no locks; a query that fails counts as
// connected.

namespace velto::platform {

bool session_disconnected();

}  // namespace velto::platform
