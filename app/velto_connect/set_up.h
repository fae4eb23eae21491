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
#include <optional>
#include <string>
#include <string_view>

#include "app/state/app_state.h"
#include "app/velto_connect/context.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/views.h"
#include "core/base/runtime.h"
#include "core/recorder_setup/prepare.h"
#include "core/recorder_setup/status_codes.h"
#include "platform/app_shell.h"

namespace velto::app::velto_connect::flow {

inline constexpr std::string_view kScanAgain = "scan again";
inline constexpr std::string_view kTestPageHoldsLink = "the test page holds a link";
inline constexpr std::string_view kNothingWaiting = "nothing is waiting for a confirm";
inline constexpr std::string_view kNotTheWord = "not the word";
inline constexpr std::string_view kStepBusy = "busy";
inline constexpr std::string_view kNoHandover = "no hand-over stands for this velto";
inline constexpr std::string_view kNoConfirmStands = "no confirm stands for this velto";
inline constexpr std::string_view kNotTheOne =
    "the velto is not the one the confirm was typed for: nothing made, nothing sent";
inline constexpr std::string_view kNotTheEnding =
    "the typed word is not the velto's ID ending: nothing made, nothing sent";
inline constexpr std::string_view kAccountChanged =
    "the account changed since the confirm was asked: nothing made, nothing sent";

// What the person said yes to for a set-up: nothing beyond the typed confirm, a take-over, or an
// erase of the account's own recorder for use here.
enum class SetUpPermission : std::uint8_t { None, Takeover, Erase };

// Why a typed confirm no longer fits its prepared set-up (another recorder, a word that is not the
// ID ending, another person signed in now); none when it fits.
std::optional<std::string_view> set_up_refusal(const core::recorder_setup::PreparedSetup& prepared,
                                               std::string_view picked_id, std::string_view typed,
                                               const std::optional<std::string>& person);
// After a set-up: whether the person's yes stays for one try again (the recorder asked for its
// button after a take-over or an erase yes, and this was not the try again already), and whether
// it was an erase yes.
struct YesAfterSetUp {
    bool remember = false;
    bool erase = false;
    bool operator==(const YesAfterSetUp&) const = default;
};
YesAfterSetUp yes_after_set_up(LinkStatus status, SetUpPermission permission, bool try_again);

// The step after the typed confirm (or a try again): checks that it still fits, asks the server
// once more for a take-over or an erase, sends the key (once more after a fresh pairing) and
// connects; never fails.
LinkStatus set_up(const state::AppState& state, const FlowContext& flow, const ScanResult& scanned,
                  core::recorder_setup::PreparedSetup prepared, std::string_view typed, bool try_again);
// Before the flow decides what to show for a recorder it holds no confirmed key for: a key the
// server records as replaced from another device is marked so. Silent when nothing can be asked.
void run_claim_check(const state::AppState& state, const FlowContext& flow, std::string_view recorder_id);
// A preparation that failed with keyReplaced is looked at once more: handover when this PC holds
// no key for the recorder after the claim check; every other code comes back unchanged.
LinkStatus claim_check_step(const state::AppState& state, const FlowContext& flow, std::string_view recorder_id,
                            LinkStatus status);

std::expected<platform::Json, std::string> velto_flow_pick(std::string_view webview, const state::AppState& state,
                                                           bool connect_on, std::string_view address);
std::expected<platform::Json, std::string> velto_flow_confirm(std::string_view webview, const state::AppState& state,
                                                              bool connect_on, std::string_view address,
                                                              std::string_view typed);
// A take-over or an erase for use here once more, with the yes the person gave before the recorder
// asked for its button.
std::expected<platform::Json, std::string> velto_flow_try_again(std::string_view webview, const state::AppState& state,
                                                                bool connect_on, std::string_view address);
// The account's own recorder whose key is elsewhere (the pick ended on the hand-over screen): its
// erase for use here, prepared and waiting for the typed confirm like a new set-up.
std::expected<platform::Json, std::string> velto_own_erase(std::string_view webview, const state::AppState& state,
                                                           bool connect_on, std::string_view address);
// The pick's Connect of a scanned recorder through the flow's session (the digits check's too).
LinkStatus connect_scanned(const state::AppState& state, const FlowContext& flow, const ScanResult& scanned, bool card);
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
