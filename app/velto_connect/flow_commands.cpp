#include "app/velto_connect/flow_commands.h"

#include "app/signin/presence.h"
#include "app/state/runtime.h"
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
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/base/log_change.h"
#include "core/recorder/session.h"
#include "core/recorder_keys/key_store.h"
#include "core/recorder_keys/setup_marks.h"
#include "core/recorder_setup/setup_server.h"

namespace velto::app::velto_connect::flow {
namespace {

constexpr std::string_view kCommandsTarget = "velto_windows_lib::velto_connect::flow";

std::expected<void, std::string> opening(std::string_view webview, const state::AppState& state, bool connect_on) {
    if (auto page = check_page(webview, state); !page) return page;
    if (!connect_on) return std::unexpected(std::string(kNotAvailable));
    return {};
}

std::string_view trimmed_name(std::string_view name) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!name.empty() && blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && blank(name.back())) name.remove_suffix(1);
    return name;
}

// The recorder IDs of the person's confirmed keys that read as owner keys; none when the store
// cannot be listed.
std::optional<std::set<std::string>> keyed_recorders(const state::AppState& state, std::string_view person) {
    namespace rk = core::recorder_keys;
    auto keys = key_store(state);
    const auto listing = rk::key_store::list_keys(keys.store(), person);
    if (!listing) return std::nullopt;
    std::set<std::string> keyed;
    for (const auto& entry : *listing)
        if (entry.kind == rk::key_store::ListedKey::Kind::Confirmed &&
            entry.key.state == rk::owner_key::ItemKey::State::Key && core::recorder_setup::is_recorder_id(entry.id))
            keyed.insert(entry.id);
    return keyed;
}

}  // namespace

std::vector<std::string> old_pairing_names(const std::vector<platform::WindowsPairing>& paired,
                                           const std::set<std::string>& keyed) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& pairing : paired) {
        const auto id = core::base::ascii_upper(pairing.recorder_id);
        const auto name = trimmed_name(pairing.name);
        if (name.size() < 5 || core::base::ascii_upper(name.substr(0, 5)) != "VELTO") continue;
        if (!seen.insert(id).second) continue;
        if (!keyed.contains(id)) names.emplace_back(name);
    }
    return names;
}

std::expected<platform::Json, std::string> velto_flow_old_pairings(
    std::string_view webview, const state::AppState& state, bool connect_on,
    const std::function<std::vector<platform::WindowsPairing>()>& paired) {
    if (auto open = opening(webview, state, connect_on); !open) return std::unexpected(open.error());
    const auto person = signed_in_person_tag(state);
    auto none = platform::Json::array();
    if (!person) return none;
    // The system's calls block: on the blocking pool, and no longer than 10 s (a late answer is dropped).
    auto asked = std::make_shared<std::function<std::vector<platform::WindowsPairing>()>>(paired);
    auto listed = state::command_runtime().spawn_blocking([asked] { return (*asked)(); });
    if (listed.wait_for(kPairingsWait) != std::future_status::ready) return none;
    std::vector<platform::WindowsPairing> pairings;
    try {
        pairings = listed.get();
    } catch (...) {
        return none;
    }
    if (pairings.empty()) return none;
    const auto keyed = keyed_recorders(state, *person);
    if (!keyed) {
        core::base::log_info(kCommandsTarget, "Your velto: the key store could not be listed");
        return none;
    }
    const auto names = old_pairing_names(pairings, *keyed);
    // The screen asks every few seconds while it is open: the count is written when it changed.
    static core::base::ChangeGate counted;
    if (counted.changed(fmt::format("{}\n{}\n{}", *person, pairings.size(), names.size())))
        core::base::log_info(kCommandsTarget, "Your velto: Windows holds {} velto pairing(s), {} without a key here",
                             pairings.size(), names.size());
    auto answer = platform::Json::array();
    for (const auto& name : names) answer.push_back(name);
    return answer;
}

std::expected<platform::Json, std::string> velto_flow_state(std::string_view webview, const state::AppState& state,
                                                            bool connect_on) {
    if (auto open = opening(webview, state, connect_on); !open) return std::unexpected(open.error());
    ConnectState answer;
    if (auto client = live_server_client(state)) {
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
    core::recorder_keys::setup_marks::forget_takeover_yes(core::recorder_keys::takeover_consent());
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
    const auto id = core::base::ascii_upper(mac12);
    forget_recorder(state, *person, id);
    link_up_hooks().forget_reconnect(id);
    moving::note_forgotten(state.data_folder, *person, id);
    core::recorder_keys::setup_marks::forget_takeover_yes(core::recorder_keys::takeover_consent());
    auto& session = core::recorder::RecorderSession::flow();
    const auto link = session.check_link(person);
    if (link.kind == core::recorder::LinkCheck::Kind::Linked && link.recorder_id == id)
        session.disconnect(person, core::recorder::silent_reporter());
    core::base::log_info(kCommandsTarget, "Your velto: forgotten on this PC");
    refresh_tray_link(state);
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
