#include "app/velto_connect/set_up.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>

#include "app/velto_connect/app_setup_server.h"
#include "app/velto_connect/auto.h"
#include "app/velto_connect/cards.h"
#include "app/velto_connect/connect.h"
#include "app/velto_connect/context.h"
#include "app/velto_connect/giving.h"
#include "app/velto_connect/handover.h"
#include "app/velto_connect/link_up.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/slots.h"
#include "app/velto_connect/views.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/recorder/link.h"
#include "core/recorder/names.h"
#include "core/recorder_keys/key_situation.h"
#include "core/recorder_keys/setup_marks.h"
#include "core/recorder_keys/superseded.h"
#include "core/recorder_setup/finish.h"
#include "core/recorder_setup/prepare.h"
#include "platform/recorder_link.h"

namespace velto::app::velto_connect::flow {
namespace {

constexpr std::string_view kSetUpTarget = "velto_windows_lib::velto_connect::flow";
namespace rk = core::recorder_keys;
namespace rs = core::recorder_setup;
using O = rs::LinkOutcome;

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

// The connect steps' context for the scanned recorder; `refusals` must outlive it.
core::recorder::ConnectContext connect_context(const FlowContext& flow, const ScanResult& scanned,
                                               core::recorder::StepReporter reporter, rk::RefusalMarks& refusals) {
    core::recorder::ConnectContext context;
    context.picked = picked_of(scanned);
    context.seen = seen_of_scan();
    context.reporter = std::move(reporter);
    context.bluetooth = flow.bluetooth;
    context.links = link_maker();
    context.signed_in_person = flow.signed_in_person;
    context.clock_stamp = flow.clock;
    context.claims = flow.app_server;
    context.keys = flow.keys.shared();
    context.conflicts = flow.conflicts.get();
    context.refusals = &refusals;
    return context;
}

// The Connect for the picked recorder through the flow's session.
LinkStatus connect_picked(const state::AppState& state, const FlowContext& flow, const ScanResult& scanned, bool card) {
    rk::RefusalMarks refusals(flow.keys);
    auto context = connect_context(
        flow, scanned, [](std::string_view line) { core::base::log_info(kSetUpTarget, "Your velto step: {}", line); },
        refusals);
    const auto id = core::base::ascii_upper(scanned.address);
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
    auto context = connect_context(flow, scanned, reporter, refusals);
    const auto outcome = core::recorder::RecorderSession::flow().connect(flow.person, context);
    using CK = core::recorder::ConnectOutcome::Kind;
    using EK = core::recorder_setup::ConnectEnd::Kind;
    if (outcome.kind == CK::Connected) {
        note_recorder(state, flow.person, core::base::ascii_upper(scanned.address), scanned.name);
        return {EK::Connected, {}};
    }
    if (outcome.text.empty()) return {EK::NoText, {}};
    return {EK::Stopped, outcome.text};
}

namespace {

platform::Json outcome_view(LinkStatus status, const ScanResult& scanned, const state::AppState& state) {
    return view_json(failure_screen(status, scanned.address, display_name(scanned), cards(state)));
}

SetUpPermission permission_of(const rs::PreparedSetup& prepared) {
    if (prepared.erase) return SetUpPermission::Erase;
    if (prepared.takeover) return SetUpPermission::Takeover;
    return SetUpPermission::None;
}

// The one recorder whose erase-for-use-here yes stays after a set-up that asked for the button.
struct EraseYesSlot {
    std::mutex mu;
    std::optional<std::string> recorder_id;
};
EraseYesSlot& erase_yes_slot() {
    static EraseYesSlot slot;
    return slot;
}
void put_erase_yes(std::optional<std::string> id) {
    auto& slot = erase_yes_slot();
    std::lock_guard lk(slot.mu);
    slot.recorder_id = std::move(id);
}
std::optional<std::string> take_erase_yes() {
    auto& slot = erase_yes_slot();
    std::lock_guard lk(slot.mu);
    return std::exchange(slot.recorder_id, std::nullopt);
}

// What the pick, own erase and try again do with a preparation that ended without a set-up: a
// refusal is sorted and looked at once more when it says the key was replaced; an end without a
// refusal means there is nothing to set up, so the recorder is connected.
LinkStatus prepared_end(const state::AppState& state, const FlowContext& flow, const ScanResult& scanned,
                        const rs::SetupResult& end) {
    const auto id = core::base::ascii_upper(scanned.address);
    if (end.outcome.kind == rs::SetupEnd::Kind::Done || end.outcome.text.empty()) {
        note_recorder(state, flow.person, id, scanned.name);
        return connect_picked(state, flow, scanned, true);
    }
    return claim_check_step(state, flow, id, rs::setup_refusal_reason(end.outcome));
}

// Prepares a set-up (an erase for use here with `erase`) and leaves it waiting for its confirm, or
// connects when the preparation finds nothing to set up, or shows why not. An end on the hand-over
// screen marks the recorder, so that the hand-over or the erase may follow.
platform::Json prepare_or_connect(const state::AppState& state, const FlowContext& flow, const ScanResult& scanned,
                                  const std::string& person, bool erase) {
    const auto id = core::base::ascii_upper(scanned.address);
    rk::RefusalMarks refusals(flow.keys);
    auto context = setup_context(flow, refusals);
    auto prepared = rs::prepare(context, picked_of(scanned), seen_of_scan(), erase);
    if (!prepared) {
        const auto status = prepared_end(state, flow, scanned, prepared.error());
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

void log_pick_end(LinkStatus status) {
    const auto word = rs::code_word(status);
    const bool failed = static_cast<std::uint8_t>(status) <= static_cast<std::uint8_t>(O::StalePairing);
    core::base::log_info(kSetUpTarget, "Your velto: the connect ended on {} ({})", failed ? "failed" : word,
                         failed ? word : "-");
}

}  // namespace

LinkStatus connect_scanned(const state::AppState& state, const FlowContext& flow, const ScanResult& scanned,
                           bool card) {
    return connect_picked(state, flow, scanned, card);
}

std::optional<std::string_view> set_up_refusal(const rs::PreparedSetup& prepared, std::string_view picked_id,
                                               std::string_view typed, const std::optional<std::string>& person) {
    if (!core::base::equals_ignore_ascii_case(picked_id, prepared.recorder_id) ||
        core::base::ascii_upper(picked_id) != core::base::ascii_upper(prepared.recorder_id))
        return kNotTheOne;
    if (!rs::typed_id_matches(prepared, typed)) return kNotTheEnding;
    if (!person || *person != prepared.person) return kAccountChanged;
    return std::nullopt;
}

YesAfterSetUp yes_after_set_up(LinkStatus status, SetUpPermission permission, bool try_again) {
    if (status == O::HoldButton && permission != SetUpPermission::None && !try_again)
        return {.remember = true, .erase = permission == SetUpPermission::Erase};
    return {};
}

LinkStatus set_up(const state::AppState& state, const FlowContext& flow, const ScanResult& scanned,
                  rs::PreparedSetup prepared, std::string_view typed, bool try_again) {
    core::base::log_info(kSetUpTarget, "Your velto: setup started");
    rk::RefusalMarks refusals(flow.keys);
    auto context = setup_context(flow, refusals);
    const auto id = core::base::ascii_upper(scanned.address);
    const auto permission = permission_of(prepared);
    const auto ended = [&](const rs::SetupOutcome& outcome) {
        const auto status = rs::setup_refusal_reason(outcome);
        const auto keep = yes_after_set_up(status, permission, try_again);
        if (keep.remember) {
            rk::setup_marks::remember_takeover_yes(rk::takeover_consent(), flow.person, id, std::string(typed));
            put_erase_yes(keep.erase ? std::optional(id) : std::nullopt);
        } else {
            rk::setup_marks::forget_takeover_yes(rk::takeover_consent());
            put_erase_yes(std::nullopt);
        }
        core::base::log_info(kSetUpTarget, "Your velto: setup ended: {}", rs::code_word(status));
        return status;
    };
    if (const auto refusal = set_up_refusal(prepared, scanned.address, typed, flow.person)) {
        auto outcome = rs::stop(context, std::string(*refusal));
        (void)rs::give_back_reservation(context, prepared);
        return ended(outcome);
    }
    (void)rs::accept_typed(prepared, typed);
    const auto asking = [&] {
        rs::log_line(context,
                     "   typed confirm matches this velto. Asking the server once more before anything goes to the "
                     "velto");
    };
    if (permission == SetUpPermission::Erase && flow.app_server) {
        asking();
        const auto install = prepared.install_id;
        prepared.claim = flow.app_server->claim_check_for_erase(id, install);
        prepared.answer_at = context.clock->steady_now();
        const bool allowed = prepared.claim.state == rs::ClaimState::Mine && prepared.claim.erase_offered;
        rs::log_line(context, fmt::format("   claim-check: {}{}", rs::claim_state_name(prepared.claim.state),
                                          allowed ? ", erase for use here allowed" : ""));
        rs::log_line(context, "   erase and use here: the velto erases itself when it takes this PC's key");
    } else if (permission == SetUpPermission::Takeover && flow.app_server) {
        asking();
        prepared.claim = flow.app_server->claim_check(id, prepared.install_id);
        prepared.answer_at = context.clock->steady_now();
        const bool allowed = prepared.claim.state == rs::ClaimState::Taken && prepared.claim.takeover_offered;
        rs::log_line(context, fmt::format("   claim-check: {}{}", rs::claim_state_name(prepared.claim.state),
                                          allowed ? ", take-over allowed" : ""));
        rs::log_line(context, "   take-over: the velto erases itself when it takes this PC's key");
    } else {
        rs::log_line(context, "   typed confirm matches this velto: setting it up");
    }
    // Windows may pair on the first link, so that the key did not go out: once more, with the same
    // set-up (the same pending key) and without asking the server again.
    auto again = prepared;
    auto result = rs::finish(context, picked_of(scanned), std::move(prepared));
    if (rs::is_fresh_pairing_setup_notice(result.outcome)) {
        rs::log_line(context, "   that link was not used for a key: the same step once more, with the same permission");
        context.clock->sleep_for(kFreshPairingPause);
        result = rs::finish(context, picked_of(scanned), std::move(again));
    }
    if (result.outcome.kind != rs::SetupEnd::Kind::Done) return ended(result.outcome);
    rk::setup_marks::forget_takeover_yes(rk::takeover_consent());
    note_recorder(state, flow.person, id, scanned.name);
    core::base::log_info(kSetUpTarget, "Your velto: set up");
    return connect_picked(state, flow, scanned, true);
}

void run_claim_check(const state::AppState& state, const FlowContext& flow, std::string_view recorder_id) {
    auto& store = flow.keys.store();
    if (rk::superseded::has_confirmed_key(store, flow.person, recorder_id)) return;
    if (!flow.takeover_note || !flow.app_server) return;
    const auto held = rk::held_fingerprints(store, flow.person, recorder_id, *flow.takeover_note);
    if (!held || held->all.empty()) return;
    const auto install = flow.app_server->install_id();
    if (!install) return;
    const auto record = flow.app_server->claim_record_of(recorder_id, *install);
    if (record.answer.state != rs::ClaimState::Mine) return;
    (void)mark_replaced_key(store, *superseded_list(state), flow.person, recorder_id, record.owner_fingerprint);
}

LinkStatus claim_check_step(const state::AppState& state, const FlowContext& flow, std::string_view recorder_id,
                            LinkStatus status) {
    if (status != O::KeyReplaced) return status;
    run_claim_check(state, flow, recorder_id);
    if (rk::key_situation(flow.keys.store(), flow.person, recorder_id).kind == rk::KeySituation::Kind::None)
        return O::Handover;
    return O::KeyReplaced;
}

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
        hooks.stop_giving = [] { giving::lock_session(); };
        set_reset_hooks(std::move(hooks));
    });
}

std::expected<platform::Json, std::string> velto_flow_pick(std::string_view webview, const state::AppState& state,
                                                           bool connect_on, std::string_view address) {
    if (auto page = check_page(webview, state); !page) return std::unexpected(page.error());
    if (!connect_on) return std::unexpected(std::string(kNotAvailable));
    // A reconnect cycle gives up its permit once its generation is gone, and the person acting
    // lifts its stop marks, whether or not this step gets the permit.
    auto_reconnect::reset();
    auto permit = wait_permit(core::base::system_clock());
    if (!permit) return std::unexpected(std::string(kStepBusy));
    rk::setup_marks::forget_takeover_yes(rk::takeover_consent());
    give_back_waiting_setup();
    handover::cancel(state);
    auto run = picked_run(state, address);
    if (!run) return std::move(run.error());
    const auto& [scanned, person, flow] = *run;
    const auto id = core::base::ascii_upper(scanned.address);
    using K = rk::KeySituation::Kind;
    const auto confirmed = [](K kind) { return kind == K::Confirmed || kind == K::OtherKey; };
    auto situation = rk::key_situation(flow.keys.store(), person, id).kind;
    if (!confirmed(situation)) {
        // The server may know that a key this PC holds was replaced elsewhere: filed before deciding.
        run_claim_check(state, flow, id);
        situation = rk::key_situation(flow.keys.store(), person, id).kind;
    }
    std::optional<LinkStatus> status;
    if (confirmed(situation)) {
        auto connected = connect_picked(state, flow, scanned, false);
        const bool next_is_handover = take_handover_next(person, id);
        const auto after = rk::key_situation(flow.keys.store(), person, id).kind;
        const bool still_keyed = confirmed(after) || after == K::Unreadable || after == K::Orphan;
        if (connected != O::KeyReplaced || still_keyed)
            status = connected == O::KeyReplaced && next_is_handover ? O::Handover : connected;
    } else if (situation == K::Unreadable) {
        status = O::KeysUnreadable;
    } else if (situation == K::Orphan) {
        status = O::Handover;
    }
    if (!status) {
        core::base::log_info(kSetUpTarget,
                             "Your velto: asking the server about a velto this PC holds no confirmed key for");
        return prepare_or_connect(state, flow, scanned, person, false);
    }
    if (*status == O::Handover) mark_recorder(person, id);
    log_pick_end(*status);
    return outcome_view(*status, scanned, state);
}

std::expected<platform::Json, std::string> velto_flow_confirm(std::string_view webview, const state::AppState& state,
                                                              bool connect_on, std::string_view address,
                                                              std::string_view typed) {
    if (auto page = check_page(webview, state); !page) return std::unexpected(page.error());
    if (!connect_on) return std::unexpected(std::string(kNotAvailable));
    // A reconnect cycle gives up its permit once its generation is gone, and the person acting
    // lifts its stop marks, whether or not this step gets the permit.
    auto_reconnect::reset();
    auto permit = try_permit();
    if (!permit) return std::unexpected(std::string(kStepBusy));
    std::optional<Waiting> waiting;
    {
        // Taken and, on a wrong word, put back under one holding of the lock: the person may type again.
        auto& slot = waiting_slot();
        std::lock_guard lk(slot.mu);
        if (!slot.waiting) return std::unexpected(std::string(kNothingWaiting));
        if (!rs::typed_id_matches(slot.waiting->prepared, typed) ||
            !core::base::equals_ignore_ascii_case(slot.waiting->prepared.recorder_id, address))
            return std::unexpected(std::string(kNotTheWord));
        waiting = std::exchange(slot.waiting, std::nullopt);
    }
    const auto person = signed_in_person_tag(state);
    const auto scanned = find_scanned(address);
    std::optional<FlowContext> flow;
    if (person)
        if (auto loaded = load_context(state, *person)) flow = std::move(*loaded);
    if (scanned && flow && !core::recorder::test_connect_section::is_linked()) {
        const auto status = set_up(state, *flow, *scanned, std::move(waiting->prepared), typed, false);
        return outcome_view(status, *scanned, state);
    }
    // Nothing can run: the reservation goes back rather than standing until it runs out.
    const auto name = core::recorder::display_name(std::nullopt, core::base::ascii_upper(address));
    give_back(std::move(waiting));
    const auto status = person ? O::CouldNotConnect : O::SignedOut;
    return view_json(failure_screen(status, std::string(address), name, cards(state)));
}

std::expected<platform::Json, std::string> velto_flow_try_again(std::string_view webview, const state::AppState& state,
                                                                bool connect_on, std::string_view address) {
    if (auto page = check_page(webview, state); !page) return std::unexpected(page.error());
    if (!connect_on) return std::unexpected(std::string(kNotAvailable));
    // A reconnect cycle gives up its permit once its generation is gone, and the person acting
    // lifts its stop marks, whether or not this step gets the permit.
    auto_reconnect::reset();
    auto permit = try_permit();
    if (!permit) return std::unexpected(std::string(kStepBusy));
    const auto person = signed_in_person_tag(state);
    if (!person) {
        rk::setup_marks::forget_takeover_yes(rk::takeover_consent());
        std::string lower(address);
        for (auto& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return view_json(
            failure_screen(O::SignedOut, std::string(address), core::recorder::display_name(std::nullopt, lower), {}));
    }
    const auto text = rk::setup_marks::take_takeover_yes(rk::takeover_consent(), *person, address);
    if (!text) return std::unexpected(std::string(kNoConfirmStands));
    auto run = picked_run(state, address);
    if (!run) return std::move(run.error());
    const auto& [scanned, run_person, flow] = *run;
    const auto id = core::base::ascii_upper(scanned.address);
    const auto erase_yes = take_erase_yes();
    const bool use_here = erase_yes && *erase_yes == id;
    rk::RefusalMarks refusals(flow.keys);
    auto context = setup_context(flow, refusals);
    auto prepared = rs::prepare(context, picked_of(scanned), seen_of_scan(), use_here);
    LinkStatus status = O::CouldNotConnect;
    if (!prepared) {
        status = prepared_end(state, flow, scanned, prepared.error());
    } else if (permission_of(*prepared) == (use_here ? SetUpPermission::Erase : SetUpPermission::Takeover)) {
        status = set_up(state, flow, scanned, std::move(*prepared), *text, true);
    } else {
        // Another kind than the yes was given for: nothing runs, and a reservation it holds goes back.
        (void)rs::cancel(context, std::move(*prepared));
    }
    if (status == O::Handover) mark_recorder(run_person, id);
    return outcome_view(status, scanned, state);
}

std::expected<platform::Json, std::string> velto_own_erase(std::string_view webview, const state::AppState& state,
                                                           bool connect_on, std::string_view address) {
    if (auto page = check_page(webview, state); !page) return std::unexpected(page.error());
    if (!connect_on) return std::unexpected(std::string(kNotAvailable));
    const auto asking = signed_in_person_tag(state);
    if (!asking) return std::unexpected(std::string(kNotAvailable));
    if (!is_marked_recorder(*asking, core::base::ascii_upper(address)))
        return std::unexpected(std::string(kNoHandover));
    // A reconnect cycle gives up its permit once its generation is gone, and the person acting
    // lifts its stop marks, whether or not this step gets the permit.
    auto_reconnect::reset();
    auto permit = wait_permit(core::base::system_clock());
    if (!permit) return std::unexpected(std::string(kStepBusy));
    rk::setup_marks::forget_takeover_yes(rk::takeover_consent());
    give_back_waiting_setup();
    // The held hand-over is cancelled, its key-move ask withdrawn with it; the mark the erase was
    // offered for stays, so a later scan can still offer it.
    handover::cancel(state);
    mark_recorder(*asking, core::base::ascii_upper(address));
    auto run = picked_run(state, address);
    if (!run) return std::move(run.error());
    const auto& [scanned, person, flow] = *run;
    run_claim_check(state, flow, core::base::ascii_upper(scanned.address));
    core::base::log_info(kSetUpTarget,
                         "Your velto: asking the server about erasing this account's own velto for use here");
    return prepare_or_connect(state, flow, scanned, person, true);
}

}  // namespace velto::app::velto_connect::flow
