#include "app/meeting/totp_notice.h"

#include "core/meeting/lists.h"

namespace velto::app::meeting {
namespace {

void owe_totp(state::AppState& state, MeetingUi& ui, std::string_view token, bool setup_needed) {
    if (setup_needed && state.session->is_current_token(token)) state.session->mark_totp_setup_only(token);
    if (!state.session->mark_totp_owed(token)) return;
    ui.notify_key("meeting.totp");
    ui.show_home();
}

}  // namespace

void note_totp_owed(state::AppState* state, MeetingUi& ui, bool setup_needed) {
    if (!state || !state->session) return;
    const auto token = state->session->token();
    if (!token) return;
    owe_totp(*state, ui, *token, setup_needed);
}

void tell_totp_owed(state::AppState& state, MeetingUi& ui, const std::optional<std::string>& owner,
                    std::string_view token, bool setup_needed) {
    core::meeting::keep_upload_problem({ui.text("meeting.totp"), owner, false});
    if (state.session) owe_totp(state, ui, token, setup_needed);
}

}  // namespace velto::app::meeting
