/*
 * Puts the desktop functions of the app's pages behind one caller check and passes each call on to
 * the local web, microphone or recorder code. Actions without a result answer null, the others a
 * word, a flag or a small object.
 */
#include "app/commands/page_commands.h"

#include "app/commands/home_commands.h"
#include "app/local_web/callers.h"
#include "app/local_web/home_functions.h"
#include "app/ui/web_window.h"
#include "platform/microphone_consent.h"

namespace velto::app::commands {
namespace {

Answer refused_caller() { return std::unexpected(std::string(kRefused)); }

}  // namespace

// Judges the request itself, not the window label or anything the page passes as an argument.
bool from_app_page(const Args& a) { return local_web::is_web_app_caller(a.request()); }

Answer stop_recording_from_home(Args& a) {
    if (!from_app_page(a)) return refused_caller();
    // Without an AppState there is nothing to stop, and the page still gets null, not an error.
    if (auto state = a.app().state().try_get<state::AppState>()) local_web::stop_recording(a.app(), *state);
    return nullptr;
}

Answer open_microphone_settings_from_page(Args& a) {
    if (!from_app_page(a)) return refused_caller();
    if (auto opened = open_microphone_settings(a.app(), core::base::system_clock()); !opened)
        return std::unexpected(opened.error());
    return nullptr;
}

Answer microphone_access_state(Args& a) {
    if (!from_app_page(a)) return refused_caller();
    return std::string(local_web::microphone_access_word(platform::microphone_privacy()));
}

Answer your_velto_page_available(Args& a) {
    if (!from_app_page(a)) return refused_caller();
    return local_web::page_available(a.app());
}

Answer sync_velto_from_home(Args& a) {
    if (!from_app_page(a)) return refused_caller();
    auto state = a.app().state().try_get<state::AppState>();
    local_web::SyncCaller caller{.label = a.window_label(), .person = std::nullopt, .web_window_owner = std::nullopt};
    // The person stays none when the state, the session or the signed-in user is absent; the sync
    // is then still asked, with only the label to go by.
    if (state && state->session)
        if (const auto user = state->session->signed_in_user()) caller.person = user->id;
    // Only the window labelled "velto" has an owner to look up; other callers go without one.
    if (caller.label == "velto") caller.web_window_owner = ui::web_window_owner();
    auto recorder = local_web::page_sides().recorder;
    // When no recorder side is installed, a default RecorderPages made for this call stands in, so
    // the dereference below holds.
    if (!recorder) recorder = std::make_shared<local_web::RecorderPages>();
    const auto answer =
        local_web::sync_velto(caller, local_web::import_switched_on(), *recorder, state::command_runtime().clock());
    return Json{{"importing", answer.importing}, {"current", answer.current}};
}

}  // namespace velto::app::commands
