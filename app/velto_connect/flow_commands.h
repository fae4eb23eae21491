#pragma once
// The Your velto page's commands around the connect flow: the state the page opens with, cancel,
// forget, and the link refresh. Each passes the page guard and the recorder-connect switch first
// ("not available" otherwise); forget and the link refresh also need the signed-in person (nobody
// while a sign-out runs).
//
// Forget hides a recorder on this PC: it leaves the list of recorders here and the list of keys
// seen working, and its link ends when it is the linked one; its key stays in the credential store.
//
// Locks: the list's lock only for its read-change-write, the take-over yes's lock only to empty
// it; never together, never across a wait. The link is asked without waiting for its step lock.
#include <chrono>
#include <expected>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "platform/app_shell.h"
#include "platform/bluetooth.h"
#include "platform/environment.h"

namespace velto::app::velto_connect::flow {

// {"on", "server", "refusal", "liveAs", "cards"}; "server" tells whether the live service can be asked.
std::expected<platform::Json, std::string> velto_flow_state(std::string_view webview, const state::AppState& state,
                                                            bool connect_on);
// null
std::expected<platform::Json, std::string> velto_flow_cancel(std::string_view webview, const state::AppState& state,
                                                             bool connect_on);
// The cards after the recorder was forgotten.
std::expected<platform::Json, std::string> velto_flow_forget(std::string_view webview, const state::AppState& state,
                                                             bool connect_on, std::string_view mac12);
// The cards, once a link that is not the person's (or is gone) was ended.
std::expected<platform::Json, std::string> velto_flow_link(std::string_view webview, const state::AppState& state,
                                                           bool connect_on);

// The names of the system's recorder pairings this PC holds no usable key of the signed-in person
// for (empty for nobody, a listing that fails or a system that does not answer within 10 s).
std::expected<platform::Json, std::string> velto_flow_old_pairings(
    std::string_view webview, const state::AppState& state, bool connect_on,
    const std::function<std::vector<platform::WindowsPairing>()>& paired = platform::paired_recorders);

inline constexpr std::chrono::seconds kPairingsWait{10};
// The walk over the pairings: recorder pairings only (the name, trimmed, begins with "VELTO" in
// any case), the first of each ID, those whose ID is not keyed; their trimmed names in order.
std::vector<std::string> old_pairing_names(const std::vector<platform::WindowsPairing>& paired,
                                           const std::set<std::string>& keyed);

}  // namespace velto::app::velto_connect::flow
