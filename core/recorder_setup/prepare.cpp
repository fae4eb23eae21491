/*
 * Decides, before any link to a recorder exists, whether a set-up, take-over or erase may go
 * ahead, and later whether a key may be sent. The preparation checks Bluetooth, the picked name,
 * the key store and the filed marks, asks the server who owns the recorder, and for a plain set-up
 * takes a reservation. It then hands back a PreparedSetup that waits for the typed ID ending, or
 * an end result. The typed ending is checked next; a cancel gives the reservation back. The two
 * decision functions work on plain values alone, so the same rules serve the offer made here and
 * the last check before sending.
 */
#include "core/recorder_setup/prepare.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/ascii.h"
#include "core/recorder/names.h"
#include "core/recorder/setup_texts.h"
#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/key_marks.h"
#include "core/recorder_keys/owner_key.h"
#include "core/recorder_setup/confirm.h"
#include "core/recorder_setup/finish.h"

namespace velto::core::recorder_setup {
namespace {

namespace rk = recorder_keys;
using SK = rk::KeySituation::Kind;

// The set-up failure by kind for step 8 and the plain decision; none for the kinds that go on.
std::optional<std::uint8_t> kind_failure(SK kind) {
    switch (kind) {
        case SK::Confirmed: return 6;
        case SK::OtherKey: return 7;
        case SK::Unreadable: return 4;
        case SK::Orphan: return 5;
        // Reached in an erase run only: otherwise the preparation replaces these three kinds with
        // None first and lets the server's answer settle them.
        case SK::PendingOfAnother:
        case SK::ConfirmedOfAnother:
        case SK::PendingBesideConfirmedOfAnother: return 11;
        // UnconfirmedOfAnother goes on like None, so another person's key that was never confirmed
        // does not block this person.
        case SK::None:
        case SK::Pending:
        case SK::UnconfirmedOfAnother: break;
    }
    return std::nullopt;
}

// Folds the server's answer into 0 new, 1 mine, 2 taken, 3 no usable answer. Group 3 ends in a
// refusal, so a timeout is never read as "new".
int claim_group(ClaimState state) {
    switch (state) {
        case ClaimState::New: return 0;
        case ClaimState::Mine: return 1;
        case ClaimState::Taken: return 2;
        case ClaimState::Error:
        case ClaimState::Timeout:
        case ClaimState::Offline:
        case ClaimState::UnknownWord: return 3;
    }
    // A value outside the enum counts as taken, which goes no further than a refusal unless a
    // take-over was offered.
    return 2;
}

// A typed yes counts for one kind and one ending. A yes given for Erase does not open a Takeover,
// and a yes typed for another recorder's ending does not count here.
bool yes_for(const DecisionInput& in, TypedYes::Kind kind) {
    return in.typed_yes && in.ending && in.typed_yes->kind == kind &&
           base::equals_ignore_ascii_case(in.typed_yes->ending, *in.ending);
}

// One run of the preparation: the end result it gives and what it gathered.
struct PrepareRun {
    SetupContext& ctx;
    // Filled in once the store has been read. From then on each end result carries its mark, so
    // the caller learns which key the run stopped at; an empty mark becomes none.
    rk::KeySituation situation;

    SetupResult end(std::string text) const {
        auto outcome = stop(ctx, std::move(text));
        return {std::move(outcome), situation.mark.empty() ? std::nullopt : std::optional(situation.mark)};
    }
    SetupResult fail(std::uint8_t code, std::uint8_t detail = 0) const {
        return end(recorder::setup_failure_text({code, detail}));
    }
};

}  // namespace

// Upper case only: "00A1B2C3D4" passes, "00a1b2c3d4" and a nine-character text do not. What the
// person types is compared without regard to case elsewhere.
bool is_id_ending(std::string_view text) {
    return text.size() == 10 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

bool is_install_id(std::string_view text) {
    return text.size() >= 16 && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
           });
}

// Returns the stored install id, or makes and files one on the first run. Reading and making
// happen inside one locked call, so two callers sharing the store cannot each file a different id.
std::optional<std::string> install_id(const rk::KeyStoreHandle& keys,
                                      const std::function<std::optional<std::string>()>& maker) {
    return keys.locked([&](rk::KeyStore& store) -> std::optional<std::string> {
        auto read = store.get(kInstallItem);
        // A failed read is not the same as an absent item: making an id here could replace one
        // that exists but could not be read just now.
        if (read.state == rk::KeyRead::State::Failed) return std::nullopt;
        if (read.state == rk::KeyRead::State::Present) {
            // A stored value that is out of form is left as it is and gives none; it is not
            // overwritten.
            if (!is_install_id(read.value.view())) return std::nullopt;
            return std::string(read.value.view());
        }
        const auto made = maker ? maker() : std::nullopt;
        if (!made || !is_install_id(*made)) return std::nullopt;
        if (!store.put(kInstallItem, *made)) return std::nullopt;
        // The id counts only once it reads back the same. Otherwise the server could be told an id
        // that the next run no longer finds.
        const auto back = store.get(kInstallItem);
        if (back.state != rk::KeyRead::State::Present || back.value.view() != *made) return std::nullopt;
        return *made;
    });
}

bool typed_id_matches(const PreparedSetup& prepared, std::string_view typed) {
    const auto trimmed = base::trim_ascii(typed);
    // The check for empty input matters when the prepared ending is empty too, since a blank entry
    // would then match. With the ending "00A1B2C3D4", the entry " 00a1b2c3d4 " matches.
    return !trimmed.empty() && base::equals_ignore_ascii_case(trimmed, prepared.ending);
}

// Records the typed yes for a take-over or an erase. A plain set-up also returns true but leaves
// typed_yes unset, which is what marks it as plain later. On a mismatch nothing changes, so the
// person can type again.
bool accept_typed(PreparedSetup& prepared, std::string_view typed) {
    if (!typed_id_matches(prepared, typed)) return false;
    if (prepared.takeover || prepared.erase)
        prepared.typed_yes =
            TypedYes{prepared.ending, prepared.erase ? TypedYes::Kind::Erase : TypedYes::Kind::Takeover};
    return true;
}

// Joins what is known about the person and the offer (facts) with what is known about the recorder
// and its key (check). Both the preparation and the send check go through here, so they feed the
// decision alike.
DecisionInput decision_input(const SendCheck& check, const SetupFacts& facts) {
    DecisionInput in;
    in.signed_in = facts.signed_in;
    in.same_person = facts.same_person;
    in.ending = facts.name_ending;
    in.ambiguous = facts.ending_ambiguous;
    in.in_conflict = check.in_conflict;
    in.key_class = key_class(check.situation);
    in.refused = check.refused_before;
    in.claim_group = claim_group(check.claim_state);
    in.takeover_offered = facts.takeover_offered;
    in.typed_yes = facts.typed_yes;
    return in;
}

// The first rule that fails wins. Code 0 is a refusal with its reason in sub, 1 needs nothing
// further, 2 and 3 can go on, 4 waits for a typed yes, and 5, 6 and 7 are a set-up, take-over and
// erase with that yes given. For a new recorder without a key the result is {4, 0}, and after a
// matching SetUp yes {5, 0}.
Verdict setup_decision(const DecisionInput& in) {
    if (!in.signed_in) return {0, 1};
    if (!in.same_person) return {0, 2};
    if (!in.ending || !is_id_ending(*in.ending)) return {0, 3};
    if (in.ambiguous) return {0, 4};
    if (in.in_conflict) return {0, 5};
    // Classes 0 to 2 go on to the claim rules. Higher ones become their own reasons from 7 upwards
    // (class 3 gives 7), clear of the reason 6 used just below.
    if (in.key_class > 2) return {0, static_cast<std::uint8_t>(in.key_class + 4)};
    if (in.refused) return {0, 6};
    switch (in.claim_group) {
        case 1:
            // Without the erase yes the result is 2 or 3 depending on the key class; the
            // preparation takes either as leave to ask for the typed ending.
            if (in.key_class == 0) return yes_for(in, TypedYes::Kind::Erase) ? Verdict{7, 0} : Verdict{2, 0};
            if (in.key_class == 1) return yes_for(in, TypedYes::Kind::Erase) ? Verdict{7, 1} : Verdict{3, 1};
            return {1, 2};
        case 3: return {0, 10};
        case 0:
            if (in.key_class == 0) return yes_for(in, TypedYes::Kind::SetUp) ? Verdict{5, 0} : Verdict{4, 0};
            if (in.key_class == 1) return {3, 1};
            // The server calls the recorder new although this PC's key class is neither 0 nor 1.
            // The two contradict each other, so nothing goes on.
            return {0, 12};
        default:
            if (!in.takeover_offered) return {0, 11};
            // Sub carries the key class along, so that the send check can tell "make a key" (0)
            // from "send the pending one" (1).
            if (yes_for(in, TypedYes::Kind::Takeover)) return {6, static_cast<std::uint8_t>(in.key_class)};
            return {4, 1};
    }
}

// The last gate before the key goes out on a take-over or an erase. It repeats the whole decision
// on fresh values, then checks the link, and ends by saying which key step comes next. A plain
// set-up does not pass here, because code 5 is turned away below.
Verdict send_decision(const SendCheck& check, const SetupFacts& facts) {
    // Comes before every other rule, so one link never carries the key twice.
    if (check.key_sent_on_link) return {0, 0};
    if (!check.name_matches) return {3, 0};
    if (check.situation == SK::Orphan) return {5, 0};
    if (!check.answer_for_this_id) return {8, 0};
    // Another person's confirmed key stands in the way unless the server says the recorder is
    // taken and offers this account the take-over.
    if ((check.situation == SK::ConfirmedOfAnother || check.situation == SK::PendingBesideConfirmedOfAnother) &&
        !(check.claim_state == ClaimState::Taken && facts.takeover_offered))
        return {17, 9};
    const auto d = setup_decision(decision_input(check, facts));
    if (d.code == 0) return {17, d.sub};
    if (d.code == 7) {
        if (!facts.erase_offered) return {20, 0};
    } else if (d.code != 6) {
        // Only 6 and 7 carry a typed yes for a take-over or an erase; any other code that got this
        // far stops here.
        return {18, 0};
    }
    // The three limits from here on are inclusive: an answer exactly at the age limit, a payload
    // exactly as long as the key line and a link exactly as old as the key window all still pass.
    if (facts.answer_age > kAnswerAgeLimit) return {19, 0};
    if (!check.paired) return {14, 0};
    if (check.payload_size < kKeyLineBytes) return {15, 0};
    if (check.link_up_for > kKeyWindow) return {16, 0};
    // The key class is checked against the store situation once more. Class 0 with a Pending key,
    // for example, gives {4, 0}, so a second key is not made beside it.
    switch (d.sub) {
        case 0:
            if (check.situation == SK::None || check.situation == SK::UnconfirmedOfAnother ||
                check.situation == SK::ConfirmedOfAnother)
                return {kMakeKeyFirst, 0};
            return {4, 0};
        case 1:
            if (check.situation == SK::Pending || check.situation == SK::PendingBesideConfirmedOfAnother)
                return {kSendPendingKey, 0};
            return {4, 0};
        default: return check.situation == SK::Confirmed ? Verdict{6, 0} : Verdict{7, 0};
    }
}

GiveBack give_back_reservation(SetupContext& ctx, const PreparedSetup& prepared) {
    // Take-overs and erases carry a reservation outcome of kind Refused, so they leave here
    // without calling the server.
    if (prepared.reservation.kind != ReservationOutcome::Kind::Reserved ||
        prepared.reservation.reservation.reservation_id.empty() || !prepared.calls)
        return GiveBack::NoReservation;
    // The store is read afresh, because a key may have been filed since the preparation. With a
    // Pending key the reservation is kept; it is given back only while this person has nothing
    // stored.
    const auto now = rk::key_situation(ctx.keys.store(), prepared.person, prepared.recorder_id);
    if (now.kind != SK::None && now.kind != SK::UnconfirmedOfAnother) return GiveBack::Kept;
    if (prepared.calls->give_back(prepared.reservation.reservation.reservation_id, prepared.install_id)) {
        log_line(ctx, "   reservation given back (nothing was stored for this velto)");
        return GiveBack::GivenBack;
    }
    log_line(ctx, "   the reservation could not be given back: it runs out by itself");
    return GiveBack::NotGivenBack;
}

// Meant for the time before the typed confirm. The setup is taken by value, so the caller's copy
// is not changed by the cancel.
GiveBack cancel(SetupContext& ctx, PreparedSetup prepared) {
    log_line(ctx, "   cancelled before the typed confirm: nothing made, nothing sent");
    return give_back_reservation(ctx, prepared);
}

// Runs the checks from local to remote: nothing is asked of the server until Bluetooth, name,
// store and marks have passed. The value side means "wait for the typed ending". The error side
// means the run ended here, which includes a repeated confirm that went through.
Prepared prepare(SetupContext& ctx, const recorder::PickedRecorder& picked,
                 const std::vector<recorder::ScannedRecorder>& scan, bool erase) {
    PrepareRun run{ctx, {}};
    log_line(ctx, "N-W. Set up a new velto: " + picked.name);
    if (!ctx.person) return std::unexpected(run.end("nobody is signed in: nothing made, nothing sent"));
    // Copied at the start and used for all store reads; the person signed in later is compared
    // with this copy.
    const std::string person = *ctx.person;

    const auto [radio, access] =
        recorder::session::bluetooth_lines(ctx.bluetooth ? ctx.bluetooth() : platform::BluetoothReport{});
    if (radio.fault || access.fault) {
        std::string text;
        for (const auto* line : {&radio, &access})
            if (line->fault) text += (text.empty() ? "" : " ") + line->text;
        return std::unexpected(run.end(text + " Nothing was made or sent."));
    }

    // The person confirms by typing this tail, so it must point to one recorder. The picked one is
    // skipped by its address; a second address with the same tail ends the run.
    const auto tail = recorder::id_tail(picked.name);
    if (tail)
        for (const auto& other : scan) {
            if (base::equals_ignore_ascii_case(other.id, picked.id)) continue;
            if (recorder::id_tail(other.name) == tail)
                return std::unexpected(run.end("more than one velto in the scan carries the ID tail " + *tail +
                                               ": nothing made, nothing sent"));
        }

    // Upper case from here on, since the server's serial is compared with it exactly.
    const std::string id = base::ascii_upper(picked.id);
    if (!tail || tail->size() != 10 || picked.address_not_public || !rk::is_recorder_id(id) ||
        recorder::tail_matches_id(picked.name, id, false) != recorder::TailMatch::Match)
        return std::unexpected(run.fail(3));
    const std::string ending = *tail;

    auto& store = ctx.keys.store();
    run.situation = rk::key_situation(store, person, id);
    // Another person's key on this PC does not end a plain run yet. It is treated as None for now,
    // so that the server can be asked whether it offers a take-over.
    const bool another_noted =
        !erase && (run.situation.kind == SK::PendingOfAnother || run.situation.kind == SK::ConfirmedOfAnother ||
                   run.situation.kind == SK::PendingBesideConfirmedOfAnother);
    SK kind = another_noted ? SK::None : run.situation.kind;

    // Without a store for refusal or conflict marks the run stops as if the mark were there,
    // because its absence cannot be shown.
    if (!ctx.refusals || rk::setup_marks::is_refused(*ctx.refusals, person, id)) return std::unexpected(run.fail(1));
    if (!ctx.conflicts || rk::setup_marks::is_in_conflict(*ctx.conflicts, person, id))
        return std::unexpected(run.fail(2));
    if (const auto failure = kind_failure(kind)) return std::unexpected(run.fail(*failure));

    log_line(ctx, "   store for " + id + ": " + std::string(rk::situation_name(kind)));
    if (!ctx.calls) return std::unexpected(run.end("no test server is set: nothing asked, made or sent"));
    const auto install = install_id(ctx.keys, ctx.make_install_id);
    if (!install)
        return std::unexpected(run.end("this install's id could not be read or made: nothing asked, made or sent"));

    log_line(ctx, "   asking the server: is " + id + " new?");
    auto answer = erase ? ctx.calls->claim_check_for_erase(id, *install) : ctx.calls->claim_check(id, *install);
    const auto answer_at = ctx.clock->steady_now();
    log_line(ctx, "   claim-check: " + std::string(claim_state_name(answer.state)));
    // An answer about some other recorder must not decide anything; each branch below tests this
    // before it goes on.
    const bool for_this_id = answer.serial == id;

    if (another_noted) {
        // With another person's key noted, only an offered take-over of this same recorder may go
        // on. A plain "new" or "mine" ends with 17 and reason 9.
        if (!(answer.state == ClaimState::Taken && answer.takeover_offered && for_this_id))
            return std::unexpected(run.fail(17, 9));
        run.situation = rk::key_situation(store, person, id);
        kind = run.situation.kind;
        if (kind != SK::UnconfirmedOfAnother && kind != SK::ConfirmedOfAnother &&
            kind != SK::PendingBesideConfirmedOfAnother)
            return std::unexpected(run.fail(17, 9));
    }

    bool accepted = false;
    if (kind == SK::Pending || kind == SK::PendingBesideConfirmedOfAnother) {
        const auto marks = rk::key_marks::accepted_marks(store, person, id);
        // Unreadable marks end the run; taking them as "not accepted" could lead to the wrong
        // branch for a key the recorder already holds.
        if (!marks) return std::unexpected(run.fail(4));
        accepted = marks->contains(run.situation.mark);
    }

    PreparedSetup prepared;
    prepared.person = person;
    prepared.address = picked.id;
    prepared.recorder_id = id;
    prepared.ending = ending;
    prepared.install_id = *install;
    prepared.claim = answer;
    prepared.calls = ctx.calls;
    prepared.answer_at = answer_at;
    // A starting value for the take-over and erase paths, which return before any reservation is
    // made. The plain path overwrites it.
    prepared.reservation.kind = ReservationOutcome::Kind::Refused;
    prepared.reservation.text = std::string(kTakeoverHoldsNoReservation);

    SetupFacts facts;
    facts.name_ending = ending;
    facts.signed_in = true;
    const auto now_person = ctx.person_now();
    // False if somebody else, or nobody, is signed in by now; the decision then refuses with
    // reason 2.
    facts.same_person = now_person && *now_person == person;
    facts.takeover_offered = answer.state == ClaimState::Taken && answer.takeover_offered;
    facts.erase_offered = answer.state == ClaimState::Mine && answer.erase_offered;
    SendCheck check;
    check.name_matches = true;
    check.answer_for_this_id = for_this_id;
    check.claim_state = answer.state;
    check.situation = kind;

    bool lost_confirm = false;
    if (erase) {
        if (!for_this_id) return std::unexpected(run.fail(8));
        // Tested before the erase offer: if the recorder already accepted this PC's pending key,
        // the confirm is all that remains and nothing needs erasing.
        if (answer.state == ClaimState::Mine && kind == SK::Pending && accepted) {
            lost_confirm = true;
        } else if (answer.state == ClaimState::Taken) {
            return std::unexpected(run.fail(11));
        } else if (answer.state != ClaimState::Mine) {
            return std::unexpected(run.fail(12, static_cast<std::uint8_t>(answer.state)));
        } else if (!answer.erase_offered) {
            return std::unexpected(run.fail(20));
        } else {
            const auto v = setup_decision(decision_input(check, facts));
            // No yes has been typed yet, so a recorder that may be erased gives 2 (no key) or 3
            // (pending key), not 7.
            if (v.code == 2 || v.code == 3) {
                log_line(ctx,
                         "   this velto is this account's and this PC holds no confirmed key for it. Waiting for the "
                         "typed confirm to erase it and use it here: the velto's ID ending " +
                             ending + ". Nothing has gone to the velto");
                prepared.erase = true;
                return prepared;
            }
            if (v.code == 0) return std::unexpected(run.fail(17, v.sub));
            return std::unexpected(run.fail(20));
        }
    } else if (answer.state == ClaimState::Taken && answer.takeover_offered && for_this_id) {
        const auto v = setup_decision(decision_input(check, facts));
        // {4, 1} is the one result that means a take-over is possible and lacks only the typed
        // yes.
        if (v.code == 4 && v.sub == 1) {
            log_line(ctx,
                     "   this velto is on another account and the server would let this account take it over. "
                     "Waiting for the typed confirm: the velto's ID ending " +
                         ending + ". Nothing has gone to the velto");
            prepared.takeover = true;
            return prepared;
        }
        if (v.code == 0) return std::unexpected(run.fail(17, v.sub));
        return std::unexpected(run.fail(18));
    } else if (!for_this_id) {
        return std::unexpected(run.fail(8));
    } else if (answer.state == ClaimState::Taken) {
        return std::unexpected(run.fail(11));
    } else if (answer.state == ClaimState::Mine) {
        // "Mine" with a pending key the recorder accepted means only the confirm is unfinished. A
        // pending key without that mark gives 10, any other situation 9.
        if (kind == SK::Pending && accepted)
            lost_confirm = true;
        else
            return std::unexpected(run.fail(kind == SK::Pending ? 10 : 9));
    } else if (answer.state != ClaimState::New) {
        return std::unexpected(run.fail(12, static_cast<std::uint8_t>(answer.state)));
    }

    // Finishes the earlier set-up from here, using the install id where a reservation would go.
    // The key is fetched by its mark and moved into the fingerprint step, so the confirm request
    // carries the fingerprint and not the key.
    if (lost_confirm) {
        auto key = rk::pending_key_with_mark(store, person, id, run.situation.mark);
        if (!key) return std::unexpected(run.fail(4));
        const auto fingerprint = rk::owner_key::fingerprint_of_text(std::move(*key));
        if (!fingerprint) return std::unexpected(run.fail(4));
        log_line(ctx, "   \"mine\" with this PC's pending key (mark " + run.situation.mark +
                          "), which the velto accepted: the last confirm's answer was lost or its mark not written. "
                          "Confirming without a reservation; nothing is sent to the velto");
        ConfirmRequest request;
        request.mode = ConfirmMode::ReconfirmAccepted;
        request.reservation_or_install = *install;
        request.context = &ctx;
        request.person = person;
        request.calls = ctx.calls;
        request.recorder_id = id;
        request.mark = run.situation.mark;
        request.fingerprint = *fingerprint;
        return std::unexpected(SetupResult{confirm_with_server(std::move(request)), run.situation.mark});
    }

    log_line(ctx, "   asking the server for a setup reservation for " + id);
    // Read before the call, so the time spent waiting for the reply counts towards the
    // reservation's age.
    const auto before = ctx.clock->steady_now();
    prepared.reservation = ctx.calls->reserve(id, *install);
    prepared.reservation.first_try = before;
    const auto& reservation = prepared.reservation;
    switch (reservation.kind) {
        case ReservationOutcome::Kind::Reserved:
            log_line(ctx, fmt::format("   reservation: held for {} s", reservation.reservation.ttl_seconds));
            if (reservation.reservation.removed_recently)
                log_line(ctx,
                         "   this velto was removed from an account in the last 30 days: it may hold recordings. The "
                         "typed confirm comes first, as on the phone and the Mac");
            break;
        case ReservationOutcome::Kind::Refused:
            // Only this refusal ends the run at once. Other refusals and unusable answers are
            // logged and left to the verdict below, which sees them through the reservation state.
            if (reservation.text.find("device_setup_reservations_disabled") != std::string::npos)
                return std::unexpected(
                    run.end("Setting up a new velto from this computer isn't available yet (the server's setup "
                            "reservations are off). Nothing made, nothing sent"));
            log_line(ctx, "   reservation: refused (" + reservation.text + ")");
            break;
        case ReservationOutcome::Kind::NoUsableAnswer:
            log_line(ctx, "   reservation: no usable answer (" + reservation.text + ")");
            break;
    }

    check.reservation = reservation_state(reservation, ctx.clock->steady_now());
    // No facts are passed, so the rules of a plain set-up apply.
    const auto verdict = send_verdict(check, std::nullopt);
    // The caller gets no PreparedSetup from this exit and so could not cancel it; a held
    // reservation has to be given back here.
    if (is_refusal(verdict)) {
        (void)give_back_reservation(ctx, prepared);
        return std::unexpected(run.fail(verdict.code, verdict.sub));
    }
    log_line(ctx,
             "   waiting for the typed confirm: the velto's ID ending " + ending + ". Nothing has gone to the velto");
    return prepared;
}

}  // namespace velto::core::recorder_setup
