#include "app/meeting/totp_notice.h"

namespace velto::app::meeting {

void note_totp_owed(state::AppState* state, MeetingUi& ui, bool setup_needed) {
    if (!state || !state->session) return;
    const auto token = state->session->token();
    if (!token) return;
    if (setup_needed && state->session->is_current_token(*token)) state->session->mark_totp_setup_only(*token);
    if (!state->session->mark_totp_owed(*token)) return;
    ui.notify_key("meeting.totp");
    ui.show_home();
}

}  // namespace velto::app::meeting
