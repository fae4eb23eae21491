#pragma once
// The flow's pick and typed confirm: a picked recorder this PC holds the person's confirmed key for
// is connected at once; one it holds none for is prepared for a set-up from this PC (the service
// reserves it) and waits, as the one `WaitingSetup`, for the person to type its ID ending; the
// confirm runs the set-up and connects. Cancel, the next pick and the flow's reset give a waiting
// set-up back, so that the service's reservation is not left standing.
//
// Each command holds the flow's step permit from its checks to its answer: the pick waits for it at
// most 25 s, the confirm only tries it; either fails with "busy". The waiting set-up sits behind a
// plain lock held only to put it in or take it out.
#include <expected>
#include <string>
#include <string_view>

#include "app/state/app_state.h"
#include "app/velto_connect/context.h"
#include "app/velto_connect/page_guard.h"
#include "core/base/runtime.h"
#include "core/recorder_setup/status_codes.h"
#include "platform/app_shell.h"

namespace velto::app::velto_connect::flow {

inline constexpr std::string_view kScanAgain = "scan again";
inline constexpr std::string_view kTestPageHoldsLink = "the test page holds a link";
inline constexpr std::string_view kNothingWaiting = "nothing is waiting for a confirm";
inline constexpr std::string_view kNotTheWord = "not the word";
inline constexpr std::string_view kStepBusy = "busy";
inline constexpr std::string_view kNoHandover = "no hand-over stands for this velto";

std::expected<platform::Json, std::string> velto_flow_pick(std::string_view webview, const state::AppState& state,
                                                           bool connect_on, std::string_view address);
std::expected<platform::Json, std::string> velto_flow_confirm(std::string_view webview, const state::AppState& state,
                                                              bool connect_on, std::string_view address,
                                                              std::string_view typed);
// The account's own recorder whose key is elsewhere (the pick ended on the hand-over screen): its
// erase for use here, prepared and waiting for the typed confirm like a new set-up.
std::expected<platform::Json, std::string> velto_own_erase(std::string_view webview, const state::AppState& state,
                                                           bool connect_on, std::string_view address);
// One Connect of the automatic reconnect through the flow's session, for the person of the context,
// with its step lines given to the reporter; a link made notes the recorder as used here.
core::recorder_setup::ConnectEnd connect_for_reconnect(const state::AppState& state, const FlowContext& flow,
                                                       const ScanResult& scanned,
                                                       const core::recorder::StepReporter& reporter);
// Whether a set-up waits for its confirm (tests and the page's state).
bool setup_waiting();
// Fills the flow's reset and cancel with the waiting set-up's give-back (once at start).
void install_waiting_setup();

}  // namespace velto::app::velto_connect::flow
