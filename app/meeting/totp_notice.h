#pragma once
// The one-time-code notice. The web service can refuse the signed-in person's requests until a
// code from an authenticator app is entered (or such an app is set up first); until then the
// person's recordings wait on this PC. The service client calls the second-factor hook on every such
// refusal; the hook marks the session as owing a code (and, for a set-up, the set-up flag) and,
// only when that mark is new, tells the person once and brings up the home, where the code goes.
//
// Called from any task or thread that made the refused request, also several at once; it takes
// only the session's short locks, and only the caller whose call changed the mark shows the notice.
#include <optional>
#include <string>
#include <string_view>

#include "app/meeting/running.h"
#include "app/state/app_state.h"

namespace velto::app::meeting {

// `state` none: too early or too late in the process, nothing happens.
void note_totp_owed(state::AppState* state, MeetingUi& ui, bool setup_needed);
// An upload with `token` was refused for the code: the note of why the owner's recordings wait
// says so, then the session is marked as above for that token (the set-up only while it is the
// current one).
void tell_totp_owed(state::AppState& state, MeetingUi& ui, const std::optional<std::string>& owner,
                    std::string_view token, bool setup_needed);

}  // namespace velto::app::meeting
