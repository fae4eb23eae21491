#include "app/velto_connect/set_up.h"

#include "app/velto_connect/auto.h"

#include <mutex>
#include <optional>

#include "app/velto_connect/cards.h"
#include "app/velto_connect/connect.h"
#include "app/velto_connect/context.h"
#include "app/velto_connect/link_up.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/slots.h"
#include "app/velto_connect/views.h"
#include "core/base/log.h"
#include "core/recorder/link.h"
#include "core/recorder_keys/key_situation.h"
#include "core/recorder_keys/setup_marks.h"
#include "core/recorder_setup/claim_checker.h"
#include "core/recorder_setup/finish.h"
#include "core/recorder_setup/prepare.h"
#include "platform/recorder_link.h"

namespace velto::app::velto_connect::flow {
namespace {

constexpr std::string_view kSetUpTarget = "velto_windows_lib::velto_connect::flow";
namespace rk = core::recorder_keys;
namespace rs = core::recorder_setup;
using O = rs::LinkOutcome;

std::string set_up_upper(std::string_view id) {
    std::string out(id);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The one set-up that waits for its typed confirm, with what gives its reservation back.
struct Waiting {
    rs::PreparedSetup prepared;
    ScanResult scanned;
    std::shared_ptr<rk::KeyStoreHandle> keys;
};
struct WaitingSlot {
    std::mutex mu;
    std::optional<Waiting> waiting;
};
WaitingSlot& waiting_slot() {
    static WaitingSlot slot;
    return slot;
}

std::optional<Waiting> take_waiting() {
    auto& slot = waiting_slot();
    std::lock_guard lk(slot.mu);
    return std::exchange(slot.waiting, std::nullopt);
}

void give_back(std::optional<Waiting> waiting) {
    if (!waiting) return;
    rs::SetupContext context(*waiting->keys);
    context.person = waiting->prepared.person;
    context.calls = waiting->prepared.calls;
    (void)rs::cancel(context, std::move(waiting->prepared));
    core::base::log_info(kSetUpTarget, "Your velto: a waiting setup was given back");
}

core::recorder::PickedRecorder picked_of(const ScanResult& scanned) {
    return {.label = display_name(scanned), .name = scanned.name, .id = scanned.address, .address_not_public = false};
}

std::vector<core::recorder::ScannedRecorder> seen_of_scan() {
    std::vector<core::recorder::ScannedRecorder> seen;
    for (const auto& r : scan_results()) seen.push_back({r.address, r.name});
    return seen;
}

std::shared_ptr<core::recorder::LinkMaker> link_maker() {
    static auto maker =
        std::make_shared<core::recorder::LinkMaker>(platform::system_port_maker(), core::base::system_clock());
    return maker;
}

rs::SetupContext setup_context(const FlowContext& flow, rk::RefusalMarks& refusals) {
    rs::SetupContext context(flow.keys);
    context.person = flow.person;
    context.signed_in_person = flow.signed_in_person;
    context.refusals = &refusals;
    context.conflicts = flow.conflicts.get();
    context.notes = flow.takeover_note;
    context.bluetooth = flow.bluetooth;
    context.links = link_maker();
    context.reporter = [](std::string_view line) { core::base::log_info(kSetUpTarget, "Your velto step: {}", line); };
    context.calls = flow.server;
    return context;
}

// The Connect for the picked recorder through the flow's session.
LinkStatus connect_picked(const state::AppState& state, const FlowContext& flow, const ScanResult& scanned, bool card) {
    rk::RefusalMarks refusals(flow.keys);
    core::recorder::ConnectContext context;
    context.picked = picked_of(scanned);
    context.seen = seen_of_scan();
    context.reporter = [](std::string_view line) { core::base::log_info(kSetUpTarget, "Your velto step: {}", line); };
    context.bluetooth = flow.bluetooth;
    context.links = link_maker();
    context.signed_in_person = flow.signed_in_person;
    context.clock_stamp = flow.clock;
    if (auto client = setup_client(state)) {
        const auto install = rs::install_id(flow.keys, [maker = flow.new_install_id]() -> std::optional<std::string> {
            auto id = maker();
            if (id.empty()) return std::nullopt;
            return id;
        });
        if (install) context.claims = std::make_shared<rs::ServerClaimChecker>(std::move(*client), *install);
    }
    context.keys = flow.keys.shared();
    context.conflicts = flow.conflicts.get();
    context.refusals = &refusals;
    const auto id = set_up_upper(scanned.address);
    auto steps = session_steps(state, flow.person, id, context);
    steps.clear_reconnect_target = [] { link_up_hooks().forget_reconnect(""); };
    steps.link_up = [&state, person = flow.person](const std::string& linked) {
        link_up(state, person, linked, std::nullopt);
    };
    return connect(steps, id, card);
}

}  // namespace

core::recorder_setup::ConnectEnd connect_for_reconnect(const state::AppState& state, const FlowContext& flow,
                                                       const ScanResult& scanned,
                                                       const core::recorder::StepReporter& reporter) {
    rk::RefusalMarks refusals(flow.keys);
    core::recorder::ConnectContext context;
    context.picked = picked_of(scanned);
    context.seen = seen_of_scan();
    context.reporter = reporter;
    context.bluetooth = flow.bluetooth;
    context.links = link_maker();
    context.signed_in_person = flow.signed_in_person;
    context.clock_stamp = flow.clock;
    if (auto client = setup_client(state)) {
        const auto install = rs::install_id(flow.keys, [maker = flow.new_install_id]() -> std::optional<std::string> {
            auto id = maker();
            if (id.empty()) return std::nullopt;
            return id;
        });
        if (install) context.claims = std::make_shared<rs::ServerClaimChecker>(std::move(*client), *install);
    }
    context.keys = flow.keys.shared();
    context.conflicts = flow.conflicts.get();
    context.refusals = &refusals;
    const auto outcome = core::recorder::RecorderSession::flow().connect(flow.person, context);
    using CK = core::recorder::ConnectOutcome::Kind;
    using EK = core::recorder_setup::ConnectEnd::Kind;
    if (outcome.kind == CK::Connected) {
        note_recorder(state, flow.person, set_up_upper(scanned.address), scanned.name);
        return {EK::Connected, {}};
    }
    if (outcome.text.empty()) return {EK::NoText, {}};
    return {EK::Stopped, outcome.text};
}

namespace {

platform::Json outcome_view(LinkStatus status, const ScanResult& scanned, const state::AppState& state) {
    return view_json(failure_screen(status, scanned.address, display_name(scanned), cards(state)));
}

// Prepares a set-up (an erase for use here with `erase`) and leaves it waiting for its confirm, or
// connects when the preparation finds nothing to set up, or shows why not. An end on the hand-over
// screen marks the recorder, so that the hand-over or the erase may follow.
platform::Json prepare_or_connect(const state::AppState& state, const FlowContext& flow, const ScanResult& scanned,
                                  const std::string& person, bool erase) {
    const auto id = set_up_upper(scanned.address);
    rk::RefusalMarks refusals(flow.keys);
    auto context = setup_context(flow, refusals);
    auto prepared = rs::prepare(context, picked_of(scanned), seen_of_scan(), erase);
    if (!prepared) {
        const auto& end = prepared.error().outcome;
        LinkStatus status = O::CouldNotConnect;
        if (end.kind == rs::SetupEnd::Kind::Done || end.text.empty()) {
            note_recorder(state, person, id, scanned.name);
            status = connect_picked(state, flow, scanned, true);
        } else {
            status = rs::setup_refusal_reason(end);
        }
        if (status == O::Handover) mark_recorder(person, id);
        return outcome_view(status, scanned, state);
    }
    ConfirmAsk ask{.address = scanned.address,
                   .word = prepared->ending,
                   .takeover = prepared->takeover,
                   .use_here = prepared->erase};
    auto view = view_json(confirm_screen(ask, display_name(scanned), cards(state)));
    {
        auto& slot = waiting_slot();
        std::lock_guard lk(slot.mu);
        slot.waiting = Waiting{std::move(*prepared), scanned, std::make_shared<rk::KeyStoreHandle>(flow.keys)};
    }
    core::base::log_info(kSetUpTarget, "Your velto: waiting for the confirm");
    return view;
}

// What a pick or an erase goes on with: the scanned recorder, its person and the flow's context;
// or the answer that ends the step here.
struct PickedRun {
    ScanResult scanned;
    std::string person;
    FlowContext flow;
};
using StepAnswer = std::expected<platform::Json, std::string>;

std::unexpected<StepAnswer> ends(StepAnswer answer) { return std::unexpected<StepAnswer>(std::move(answer)); }

std::expected<PickedRun, StepAnswer> picked_run(const state::AppState& state, std::string_view address) {
    auto scanned = find_scanned(address);
    if (!scanned) return ends(std::unexpected(std::string(kScanAgain)));
    const auto name = display_name(*scanned);
    if (core::recorder::test_connect_section::is_linked())
        return ends(std::unexpected(std::string(kTestPageHoldsLink)));
    auto person = signed_in_person_tag(state);
    if (!person) return ends(view_json(failure_screen(O::SignedOut, scanned->address, name, {})));
    auto flow = load_context(state, *person);
    if (!flow) return ends(view_json(refused_screen(flow.error(), scanned->address, name, cards(state))));
    return PickedRun{std::move(*scanned), std::move(*person), std::move(*flow)};
}

}  // namespace

bool setup_waiting() {
    auto& slot = waiting_slot();
    std::lock_guard lk(slot.mu);
    return slot.waiting.has_value();
}

void install_waiting_setup() {
    static std::once_flag once;
    std::call_once(once, [] {
        ResetHooks hooks;
        hooks.forget_reconnects = [] { auto_reconnect::forget_all(); };
        hooks.reset_moving_state = [] { moving::reset_state(); };
        hooks.give_back_waiting_setup = [] { give_back(take_waiting()); };
        set_reset_hooks(std::move(hooks));
    });
}

std::expected<platform::Json, std::string> velto_flow_pick(std::string_view webview, const state::AppState& state,
                                                           bool connect_on, std::string_view address) {
    if (auto page = check_page(webview, state); !page) return std::unexpected(page.error());
    if (!connect_on) return std::unexpected(std::string(kNotAvailable));
    auto permit = wait_permit(core::base::system_clock());
    if (!permit) return std::unexpected(std::string(kStepBusy));
    auto_reconnect::reset();
    rk::takeover_consent().forget();
    give_back_waiting_setup();
    clear_mark();
    (void)release_held_handover();
    auto run = picked_run(state, address);
    if (!run) return std::move(run.error());
    const auto& [scanned, person, flow] = *run;
    const auto id = set_up_upper(scanned.address);
    using K = rk::KeySituation::Kind;
    const auto situation = rk::key_situation(flow.keys.store(), person, id);
    if (situation.kind == K::Confirmed)
        return outcome_view(connect_picked(state, flow, scanned, false), scanned, state);
    if (situation.kind == K::Unreadable) return outcome_view(O::KeysUnreadable, scanned, state);
    core::base::log_info(kSetUpTarget,
                         "Your velto: asking the server about a velto this PC holds no confirmed key for");
    return prepare_or_connect(state, flow, scanned, person, false);
}

std::expected<platform::Json, std::string> velto_flow_confirm(std::string_view webview, const state::AppState& state,
                                                              bool connect_on, std::string_view address,
                                                              std::string_view typed) {
    if (auto page = check_page(webview, state); !page) return std::unexpected(page.error());
    if (!connect_on) return std::unexpected(std::string(kNotAvailable));
    auto permit = try_permit();
    if (!permit) return std::unexpected(std::string(kStepBusy));
    auto_reconnect::reset();
    auto waiting = take_waiting();
    if (!waiting || set_up_upper(waiting->scanned.address) != set_up_upper(address)) {
        if (waiting) give_back(std::move(waiting));
        return std::unexpected(std::string(kNothingWaiting));
    }
    if (!rs::accept_typed(waiting->prepared, typed)) {
        // The same set-up waits on: the person may type again.
        auto& slot = waiting_slot();
        std::lock_guard lk(slot.mu);
        if (!slot.waiting) slot.waiting = std::move(waiting);
        return std::unexpected(std::string(kNotTheWord));
    }
    const auto person = signed_in_person_tag(state);
    const auto scanned = waiting->scanned;
    if (!person || *person != waiting->prepared.person) {
        give_back(std::move(waiting));
        return outcome_view(O::SignedOut, scanned, state);
    }
    auto flow = load_context(state, *person);
    if (!flow) {
        give_back(std::move(waiting));
        return view_json(refused_screen(flow.error(), scanned.address, display_name(scanned), cards(state)));
    }
    rk::RefusalMarks refusals(flow->keys);
    auto context = setup_context(*flow, refusals);
    // Windows may pair on the first link, so that the key did not go out: once more, with the same
    // set-up (the same pending key).
    auto again = waiting->prepared;
    auto result = rs::finish(context, picked_of(scanned), std::move(waiting->prepared));
    if (rs::is_fresh_pairing_setup_notice(result.outcome))
        result = rs::finish(context, picked_of(scanned), std::move(again));
    if (result.outcome.kind != rs::SetupEnd::Kind::Done)
        return outcome_view(rs::setup_refusal_reason(result.outcome), scanned, state);
    rk::takeover_consent().forget();
    note_recorder(state, *person, set_up_upper(scanned.address), scanned.name);
    core::base::log_info(kSetUpTarget, "Your velto: set up");
    return outcome_view(connect_picked(state, *flow, scanned, true), scanned, state);
}

std::expected<platform::Json, std::string> velto_own_erase(std::string_view webview, const state::AppState& state,
                                                           bool connect_on, std::string_view address) {
    if (auto page = check_page(webview, state); !page) return std::unexpected(page.error());
    if (!connect_on) return std::unexpected(std::string(kNotAvailable));
    const auto asking = signed_in_person_tag(state);
    if (!asking) return std::unexpected(std::string(kNotAvailable));
    if (!is_marked_recorder(*asking, set_up_upper(address))) return std::unexpected(std::string(kNoHandover));
    auto permit = wait_permit(core::base::system_clock());
    if (!permit) return std::unexpected(std::string(kStepBusy));
    auto_reconnect::reset();
    rk::takeover_consent().forget();
    give_back_waiting_setup();
    (void)release_held_handover();
    auto run = picked_run(state, address);
    if (!run) return std::move(run.error());
    const auto& [scanned, person, flow] = *run;
    core::base::log_info(kSetUpTarget,
                         "Your velto: asking the server about erasing this account's own velto for use here");
    return prepare_or_connect(state, flow, scanned, person, true);
}

}  // namespace velto::app::velto_connect::flow
