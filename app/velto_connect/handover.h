#pragma once
// A recorder's key handed over to this PC from another device of the person, as the Your velto
// page drives it: the start makes a one-time code (text and QR rows) over a fresh relay link and
// asks the device that holds the key to give it; the wait takes the giving device's answer and
// sends this PC's reveal; the digits check takes the six digits the giving device shows, files the
// key (never over an item this PC holds) and connects once the holder let go. Every answer is a
// `HandoverView` whose step word names the state; a failure ends in the end view of the flow.
//
// Secrets: the code carries the check key and the digits make the check. Neither is logged (the
// lines name steps and failure words only) nor put into an error text; the code text, the giving
// device's answer and the typed digits are overwritten with zero bytes before their memory goes.
//
// Locks: the flow's slots (mark, held hand-over, digits-try count) and a session's own slot each
// have a lock held only to read or replace; none across a relay call or a wait. A close wakes a
// parked wait at once (its relay call is given up through the session's stop token).
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "app/velto_connect/context.h"
#include "app/velto_connect/views.h"
#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "core/handover/receive.h"
#include "platform/app_shell.h"

namespace velto::app::velto_connect::handover {

inline constexpr std::chrono::seconds kRelayWait{20};
inline constexpr std::chrono::seconds kEmptyAnswerPause{3};
inline constexpr std::uint32_t kMaxCodeSeconds = 3600;

// What the receive side gives the relay (the relay client's adapter is ClientHandoverRelay).
using HandoverRelay = core::handover::HandoverRelay;

// The failures a hand-over reports, in their declared order.
enum class ReceiveError {
    Relay,
    SlotTaken,
    NoOpenRequest,
    KeysNotMade,
    NoRelay,
    Expired,
    Closed,
    EnvelopeUnopened,
    WrongDigits,
    FilingNotListed,
    ConflictNotMarked,
    NobodyOnPage,
    OtherPersonOnPage,
    NotThisRequest,
};

// The answer of the three hand-over commands.
struct HandoverView {
    std::string step;
    std::optional<std::string> code;
    std::optional<std::vector<std::string>> qr;
    bool code_did_not_match = false;
    std::optional<FlowView> view;
    HandoverView() = default;
    HandoverView(const HandoverView&) = default;
    HandoverView(HandoverView&&) = default;
    HandoverView& operator=(const HandoverView&) = default;
    HandoverView& operator=(HandoverView&&) = default;
    ~HandoverView();
};
// {"step", "code", "qr", "codeDidNotMatch" (only when true), "view"}, absent members null.
platform::Json view_json(const HandoverView& view);

// One hand-over to this PC: the receive side's slot over the relay, the person it runs for, the
// code's deadline, what the key filing needs, and the stop of its relay calls.
class HandoverSession {
public:
    HandoverSession(std::shared_ptr<HandoverRelay> relay, std::string person,
                    std::shared_ptr<flow::HandoverFiling> filing,
                    std::shared_ptr<core::recorder_keys::ConflictMarks> conflicts);

    core::handover::ReceiveSession& receive() { return receive_; }
    const std::string& person() const { return person_; }
    flow::HandoverFiling& filing() const { return *filing_; }
    core::recorder_keys::ConflictMarks& conflicts() const { return *conflicts_; }
    std::chrono::steady_clock::time_point deadline() const;
    void set_deadline(std::chrono::steady_clock::time_point deadline);
    core::base::StopToken closed_token() const { return closed_.get_token(); }
    bool closed() const { return closed_.stop_requested(); }
    // A parked wait is woken (it ends as closed); an open request or parked answer is taken out
    // and its relay link deleted.
    void close();

private:
    core::handover::ReceiveSession receive_;
    std::string person_;
    std::shared_ptr<flow::HandoverFiling> filing_;
    std::shared_ptr<core::recorder_keys::ConflictMarks> conflicts_;
    mutable std::mutex mu_;
    std::chrono::steady_clock::time_point deadline_{};
    core::base::StopSource closed_;
};

// The clock of the hand-over's deadlines, pauses and the digits step's permit wait.
core::base::Clock& clock();

// `velto_handover_start`.
std::expected<HandoverView, std::string> start(std::string_view webview, const state::AppState& state, bool connect_on,
                                               std::string_view address);
// `velto_handover_wait`.
std::expected<HandoverView, std::string> wait(std::string_view webview, const state::AppState& state, bool connect_on,
                                              std::string_view address);
// `velto_handover_digits`.
std::expected<HandoverView, std::string> check_digits(std::string_view webview, const state::AppState& state,
                                                      bool connect_on, std::string_view address,
                                                      std::string_view typed);

HandoverView begin(const state::AppState& state, const std::string& person, const std::string& recorder_id,
                   std::string_view address);
HandoverView stopped(const state::AppState& state, ReceiveError failure, std::string_view address);
HandoverView end_view(const state::AppState& state, std::string_view recorder_id, LinkStatus status);
// Ends a hand-over to this PC: the digits count, the mark and the held hand-over go, the key move
// is withdrawn (also when nothing was held).
void cancel(const state::AppState& state);

namespace detail {
// Tests: the clock (null: the system's).
void set_clock(core::base::Clock* clock);
}  // namespace detail

}  // namespace velto::app::velto_connect::handover
