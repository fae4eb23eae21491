#include "app/velto_connect/flow_commands.h"

#include "app/signin/presence.h"
#include "app/velto_connect/cards.h"
#include "app/velto_connect/connect.h"
#include "app/velto_connect/context.h"
#include "app/velto_connect/giving.h"
#include "app/velto_connect/handover.h"
#include "app/velto_connect/link_up.h"
#include "app/velto_connect/moving.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/slots.h"
#include "app/velto_connect/views.h"
#include "core/base/log.h"
#include "core/recorder/session.h"
#include "core/recorder_keys/setup_marks.h"

namespace velto::app::velto_connect::flow {
namespace {

constexpr std::string_view kCommandsTarget = "velto_windows_lib::velto_connect::flow";

std::expected<void, std::string> opening(std::string_view webview, const state::AppState& state, bool connect_on) {
    if (auto page = check_page(webview, state); !page) return page;
    if (!connect_on) return std::unexpected(std::string(kNotAvailable));
    return {};
}

std::string commands_upper(std::string_view id) {
    std::string out(id);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

std::expected<platform::Json, std::string> velto_flow_state(std::string_view webview, const state::AppState& state,
                                                            bool connect_on, const platform::Environment& env) {
    if (auto open = opening(webview, state, connect_on); !open) return std::unexpected(open.error());
    ConnectState answer;
    if (auto client = setup_client(state, env)) {
        answer.server = "live";
        if (state.session)
            if (auto user = state.session->signed_in_user()) answer.live_as = user->email;
    } else {
        answer.server = "refused";
        answer.refusal = client.error();
    }
    answer.cards = cards(state);
    return state_json(answer);
}

std::expected<platform::Json, std::string> velto_flow_cancel(std::string_view webview, const state::AppState& state,
                                                             bool connect_on) {
    if (auto open = opening(webview, state, connect_on); !open) return std::unexpected(open.error());
    core::recorder_keys::takeover_consent().forget();
    give_back_waiting_setup();
    handover::cancel(state);
    giving::lock_session();
    return platform::Json(nullptr);
}

std::expected<platform::Json, std::string> velto_flow_forget(std::string_view webview, const state::AppState& state,
                                                             bool connect_on, std::string_view mac12) {
    if (auto open = opening(webview, state, connect_on); !open) return std::unexpected(open.error());
    const auto person = signed_in_person_tag(state);
    if (!person) return std::unexpected(std::string(kNotAvailable));
    const auto id = commands_upper(mac12);
    forget_recorder(state, *person, id);
    link_up_hooks().forget_reconnect(id);
    moving::note_forgotten(state.data_folder, *person, id);
    core::recorder_keys::takeover_consent().forget();
    auto& session = core::recorder::RecorderSession::flow();
    const auto link = session.check_link(person);
    if (link.kind == core::recorder::LinkCheck::Kind::Linked && link.recorder_id == id)
        session.disconnect(person, core::recorder::silent_reporter());
    core::base::log_info(kCommandsTarget, "Your velto: forgotten on this PC");
    refresh_main_action(state);
    return cards_json(cards(state));
}

std::expected<platform::Json, std::string> velto_flow_link(std::string_view webview, const state::AppState& state,
                                                           bool connect_on) {
    if (auto open = opening(webview, state, connect_on); !open) return std::unexpected(open.error());
    const auto person = signed_in_person_tag(state);
    // A link that is not the signed-in person's, or that dropped, ends; a running step (busy) and
    // the person's own link stay.
    auto& session = core::recorder::RecorderSession::flow();
    using K = core::recorder::LinkCheck::Kind;
    const auto link = session.check_link(person);
    if (link.kind == K::NotConnected || link.kind == K::Gone) (void)session.end();
    return cards_json(cards(state));
}

}  // namespace velto::app::velto_connect::flow
