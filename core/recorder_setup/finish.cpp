#include "core/recorder_setup/finish.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/ascii.h"
#include "core/base/crypto.h"
#include "core/recorder/names.h"
#include "core/recorder/setup_texts.h"
#include "core/recorder/wire.h"
#include "core/recorder_keys/key_marks.h"
#include "core/recorder_keys/owner_key.h"
#include "core/recorder_setup/confirm.h"

namespace velto::core::recorder_setup {
namespace {

namespace rk = recorder_keys;
using SK = rk::KeySituation::Kind;
using recorder::McuReply;
using recorder::Replies;

constexpr std::string_view kHoldButton =
    "To free it, hold its button for 5 seconds until the light breathes white, then try again.";

bool names_match(const recorder::PickedRecorder& picked) {
    const auto tail = recorder::id_tail(picked.name);
    return tail && tail->size() == 10 && !picked.address_not_public &&
           recorder::tail_matches_id(picked.name, base::ascii_upper(picked.id), false) == recorder::TailMatch::Match;
}

std::string_view second_part(const McuReply& reply) {
    return reply.fields.size() > 1 ? std::string_view(reply.fields[1]) : std::string_view{};
}

// The whole run: what it holds and how it ends.
struct FinishRun {
    SetupContext& ctx;
    const recorder::PickedRecorder& picked;
    PreparedSetup& prepared;
    std::shared_ptr<recorder::RecorderLink> link;
    std::optional<std::string> mark;

    void close() const {
        if (link) link->close();
    }
    SetupResult end(SetupOutcome outcome) const { return {std::move(outcome), mark}; }
    SetupResult stop_here(std::string text) const { return end(stop(ctx, std::move(text))); }
    SetupResult close_and_stop(std::string text) const {
        close();
        return stop_here(std::move(text));
    }
    bool person_is_still_there() const {
        const auto now = ctx.person_now();
        return now && *now == prepared.person;
    }
    SendCheck check_now(std::chrono::nanoseconds up_for, std::uint64_t payload, bool paired) const {
        SendCheck c;
        c.link_up_for = up_for;
        c.payload_size = payload;
        c.paired = paired;
        c.key_sent_on_link = false;
        c.name_matches = names_match(picked);
        c.answer_for_this_id = prepared.claim.serial == prepared.recorder_id;
        c.refused_before =
            !ctx.refusals || rk::setup_marks::is_refused(*ctx.refusals, prepared.person, prepared.recorder_id);
        c.in_conflict =
            !ctx.conflicts || rk::setup_marks::is_in_conflict(*ctx.conflicts, prepared.person, prepared.recorder_id);
        c.reservation = reservation_state(prepared.reservation, ctx.clock->steady_now());
        c.claim_state = prepared.claim.state;
        const auto situation = rk::key_situation(ctx.keys.store(), prepared.person, prepared.recorder_id);
        c.situation = situation.kind;
        return c;
    }
};

enum class Heard { Verdict, Dropped, Deadline };

// After a WAIT: the first SK answer that is no WAIT, the link dropping, or the deadline, in that
// order when several are there at once.
std::pair<Heard, McuReply> listen_after_wait(base::Clock& clock, Replies::Subscription& replies,
                                             base::Watch<bool>::Receiver& dropped) {
    auto waker = std::make_shared<base::Waker>();
    replies.add_waker(waker);
    dropped.add_waker(waker);
    const auto deadline = clock.steady_now() + kWaitListening;
    for (;;) {
        const auto seen = waker->version();
        bool closed = false;
        while (auto item = replies.try_next()) {
            if (auto* m = std::get_if<McuReply>(&*item)) {
                if (m->word() == "SK" && second_part(*m) != "WAIT") return {Heard::Verdict, std::move(*m)};
            } else if (std::holds_alternative<Replies::Closed>(*item)) {
                closed = true;
                break;
            }
        }
        if (closed || dropped.value()) return {Heard::Dropped, {}};
        if (clock.steady_now() >= deadline) return {Heard::Deadline, {}};
        waker->wait_until(clock, deadline, seen);
    }
}

}  // namespace

Verdict send_verdict(const SendCheck& c, const std::optional<SetupFacts>& facts) {
    if (facts) return send_decision(c, *facts);
    if (c.key_sent_on_link) return {0, 0};
    if (c.refused_before) return {1, 0};
    if (c.in_conflict) return {2, 1};
    if (!c.name_matches) return {3, 0};
    switch (c.situation) {
        case SK::Confirmed: return {6, 0};
        case SK::OtherKey: return {7, 0};
        case SK::Unreadable: return {4, 0};
        case SK::Orphan: return {5, 0};
        case SK::PendingOfAnother:
        case SK::ConfirmedOfAnother:
        case SK::PendingBesideConfirmedOfAnother: return {11, 0};
        case SK::None:
        case SK::Pending:
        case SK::UnconfirmedOfAnother: break;
    }
    if (!c.answer_for_this_id) return {8, 0};
    if (c.claim_state == ClaimState::Taken) return {11, 0};
    if (c.claim_state == ClaimState::Mine) return {9, 0};
    if (c.claim_state != ClaimState::New) return {12, static_cast<std::uint8_t>(c.claim_state)};
    if (c.reservation != ReservationState::Held) return {13, static_cast<std::uint8_t>(c.reservation)};
    if (!c.paired) return {14, 0};
    if (c.payload_size < kKeyLineBytes) return {15, 0};
    if (c.link_up_for > kKeyWindow) return {16, 0};
    if (c.situation == SK::None || c.situation == SK::UnconfirmedOfAnother) return {kMakeKeyFirst, 0};
    if (c.situation == SK::Pending) return {kSendPendingKey, 0};
    return {4, 0};
}

std::optional<SetupFacts> offer_facts(const PreparedSetup& prepared, const recorder::PickedRecorder& picked,
                                      const SetupContext& ctx) {
    if (!prepared.typed_yes) return std::nullopt;
    SetupFacts f;
    f.typed_yes = prepared.typed_yes;
    f.name_ending = recorder::id_tail(picked.name);
    const auto now = ctx.clock->steady_now();
    f.answer_age = now > prepared.answer_at ? now - prepared.answer_at : std::chrono::nanoseconds{0};
    f.ending_ambiguous = false;
    const auto person = ctx.person_now();
    f.signed_in = person.has_value();
    f.same_person = person && *person == prepared.person;
    f.takeover_offered = prepared.claim.state == ClaimState::Taken && prepared.claim.takeover_offered;
    f.erase_offered = prepared.claim.state == ClaimState::Mine && prepared.claim.erase_offered;
    return f;
}

std::expected<std::string, std::string> make_pending_key(const rk::KeyStoreHandle& keys, std::string_view person,
                                                         std::string_view recorder_id, platform::RandomSource& random) {
    auto text = rk::owner_key::generate_text(random);
    if (!text) return std::unexpected("no secure random source: nothing made, nothing sent");
    const auto key = rk::owner_key::from_hex(text->view());
    if (!key || text->size() != 32)
        return std::unexpected("the new key is not 32 hex characters: nothing stored, nothing sent");
    const auto mark = rk::owner_key::refusal_mark(*key);
    switch (rk::setup_marks::file_pending_key(keys, person, recorder_id, text->view())) {
        case rk::setup_marks::KeyWrite::Written: return mark;
        case rk::setup_marks::KeyWrite::Present:
            return std::unexpected(
                "a pending key for this velto appeared in the store meanwhile: it was kept, nothing sent. A person "
                "must "
                "look at it");
        case rk::setup_marks::KeyWrite::Failed: break;
    }
    return std::unexpected("the store refused the key: nothing sent, nothing stored");
}

bool mark_refused(rk::RefusalMarks& refusals, std::string_view person, std::string_view recorder_id,
                  std::string_view mark) {
    const auto id = rk::setup_marks::upper_recorder_id(recorder_id);
    if (!id || !rk::is_mark(mark)) return false;
    return rk::setup_marks::mark_refused(refusals, person, *id, mark);
}

std::optional<std::string> picked_id(const rk::key_store::ListedKey& entry) {
    if (entry.kind != rk::key_store::ListedKey::Kind::Confirmed || !rk::is_recorder_id(entry.id)) return std::nullopt;
    return entry.id;
}

void clear_other_persons_blocks(const SetupContext& ctx, std::string_view person, std::string_view recorder_id,
                                std::string_view mark, const rk::item_name::RecorderMarks& before, bool takeover) {
    auto& store = ctx.keys.store();
    if (!rk::pending_is_confirmed(store, person, recorder_id, mark)) return;
    const auto names = store.list();
    if (!names) return;
    const auto now = rk::item_name::recorder_marks(person, recorder_id, *names);
    auto in = [](const std::vector<std::string>& list, const std::string& who) {
        return std::find(list.begin(), list.end(), who) != list.end();
    };
    bool any = false;
    bool all = true;
    for (const auto& other : before.pending_others) {
        if (!in(now.pending_others, other)) continue;
        any = true;
        all = rk::key_marks::mark_cleared(ctx.keys, person, recorder_id, other) && all;
        if (takeover) all = rk::key_marks::mark_takeover(ctx.keys, person, recorder_id, other) && all;
    }
    if (!any) return;
    if (all)
        log_line(ctx,
                 "   another person's unfinished key for this velto on this PC no longer stops this account: this PC's "
                 "key is on the velto and confirmed (her key was not read, sent or removed)");
    else
        log_line(ctx,
                 "   the mark that another person's unfinished key no longer stops this account could not be written: "
                 "Connect stops on it as before");
}

SetupResult finish(SetupContext& ctx, const recorder::PickedRecorder& picked, PreparedSetup prepared) {
    FinishRun run{ctx, picked, prepared, nullptr, std::nullopt};
    const bool plain = !prepared.typed_yes;
    const bool erase_mode = prepared.typed_yes && prepared.typed_yes->kind == TypedYes::Kind::Erase;
    const std::string& person = prepared.person;
    const std::string& id = prepared.recorder_id;
    auto& store = ctx.keys.store();

    // Before any link.
    {
        const auto check = run.check_now(std::chrono::nanoseconds{0}, kKeyLineBytes, true);
        const auto verdict = send_verdict(check, offer_facts(prepared, picked, ctx));
        if (is_refusal(verdict)) {
            auto result = run.stop_here(recorder::setup_failure_text({verdict.code, verdict.sub}));
            (void)give_back_reservation(ctx, prepared);
            return result;
        }
    }
    std::string reservation_id = plain ? prepared.reservation.reservation.reservation_id : std::string();

    log_line(ctx, "   connecting. The key must go within 15 s of the link.");
    if (!ctx.links) return run.stop_here("the link failed (no link can be made here): nothing sent");
    run.link = ctx.links->make_link(picked.id);
    const auto linked = run.link->connect();
    if (!linked)
        return run.close_and_stop("the link failed (" + platform::link_error_text(linked.error()) + "): nothing sent");
    if (!base::equals_ignore_ascii_case(linked->recorder_id, picked.id))
        return run.close_and_stop("the link reached another velto than the one picked: nothing made, nothing sent");
    if (linked->paired_first)
        return run.close_and_stop(
            "Windows paired with the velto on this link, which is never used. Press Set up again (the pairing is "
            "kept). Nothing made, nothing sent");

    auto replies = run.link->replies();
    auto dropped = run.link->state();
    run.link->wait_packet_size(kWantedMtu);
    const auto payload = run.link->packet_size();
    const bool paired = run.link->is_paired() == platform::Paired::Yes;

    bool made_key = false;
    rk::KeySituation situation;
    for (;;) {
        const auto check = run.check_now(ctx.clock->steady_now() - linked->started, payload, paired);
        const auto verdict = send_verdict(check, offer_facts(prepared, picked, ctx));
        if (is_refusal(verdict)) return run.close_and_stop(recorder::setup_failure_text({verdict.code, verdict.sub}));
        if (verdict.code == kSendPendingKey) break;
        if (made_key)
            return run.close_and_stop(
                "the new key does not read back as pending: nothing sent. A person must look at it");
        auto made = make_pending_key(ctx.keys, person, id, *ctx.random);
        if (!made) return run.close_and_stop(made.error());
        run.mark = *made;
        made_key = true;
        log_line(ctx, fmt::format("   made a new key (mark {}) and stored it as pending, before sending it", *made));
    }

    // The pending key.
    rk::item_name::RecorderMarks others;
    if (const auto names = store.list()) others = rk::item_name::recorder_marks(person, id, *names);
    situation = rk::key_situation(store, person, id);
    const std::string mark = situation.mark;
    if (!mark.empty()) run.mark = mark;
    auto key = mark.empty() ? std::nullopt : rk::pending_key_with_mark(store, person, id, mark);
    const auto fingerprint = key ? rk::owner_key::fingerprint_text(key->view()) : std::nullopt;
    if (!key || !fingerprint) return run.close_and_stop(recorder::setup_failure_text({4, 0}));
    std::string command_text = "APP&SK&";
    command_text.append(key->view());
    platform::SecretText command(std::move(command_text));
    key->wipe();

    if (!run.person_is_still_there())
        return run.close_and_stop(
            "the signed-in person changed while the run was going: the key was not sent, link closed, the pending key "
            "stays");
    if (command.size() != kKeyLineBytes || payload < kKeyLineBytes)
        return run.close_and_stop(recorder::setup_failure_text({15, 0}));
    if (erase_mode && (!ctx.notes || !ctx.notes->note_erase(person, id, mark)))
        log_line(ctx,
                 "   the note that this key goes out on \"Erase and use here\" could not be written: it holds for this "
                 "run. After a restart the server is asked again whether it offers the erase");
    if (ctx.notes && !ctx.notes->note_sent(person, id, *fingerprint))
        return run.close_and_stop(
            "the note that this key goes out again could not be written: the key was not sent, link closed, the "
            "pending key stays");

    log_line(ctx, fmt::format("   sending {} (the pending key, mark {}){}", recorder::kKeyCommandLogText, mark,
                              made_key ? "" : ": the SAME key as before"));
    const auto answer = run.link->request(command.view(), "SK", kKeyReplyWait);
    command.wipe();
    if (!answer)
        return run.close_and_stop(fmt::format(
            "the link failed while the key went out ({}). The key stays pending; a later try sends the SAME key",
            platform::link_error_text(answer.error())));
    if (!*answer)
        return run.close_and_stop(fmt::format(
            "no answer to the key within {} s: link closed. The key stays pending; a later try sends the SAME key",
            kKeyReplyWait.count()));

    McuReply verdict = **answer;
    bool waited = false;
    if (second_part(verdict) == "WAIT" && verdict.fields.size() > 1) {
        waited = true;
        log_line(ctx, fmt::format("   MCU&SK&WAIT: the velto is clearing its storage for its first owner. Listening up "
                                  "to {} s, sending nothing",
                                  kWaitListening.count()));
        auto [heard, reply] = listen_after_wait(*ctx.clock, replies, dropped);
        if (heard == Heard::Dropped)
            return run.close_and_stop(
                "the link dropped during MCU&SK&WAIT: no mark, the key stays pending. Press Set up again: the SAME key "
                "is sent");
        if (heard == Heard::Deadline)
            return run.close_and_stop(
                fmt::format("no verdict within {} s of MCU&SK&WAIT: no mark, the key stays "
                            "pending. Press Set up again: the SAME key is sent",
                            kWaitListening.count()));
        verdict = std::move(reply);
    }

    if (verdict.fields.size() > 1 && second_part(verdict) != "OK") {
        if (second_part(verdict) == "ERR" && ctx.notes) (void)ctx.notes->note_err(person, id, *fingerprint);
    }
    if (!(verdict.fields.size() > 1 && second_part(verdict) == "OK")) {
        if (prepared.typed_yes && !waited && ctx.notes && ctx.notes->note_takeover_refusal(person, id, mark))
            return run.close_and_stop(fmt::format(
                "MCU&SK&ERR on a take-over: the velto was not released, so it did not take the key. Nothing was "
                "erased. {} ONE more try is allowed, with the SAME key; the pending key is kept",
                kHoldButton));
        const bool marked = ctx.refusals && mark_refused(*ctx.refusals, person, id, mark);
        return run.close_and_stop(fmt::format(
            "MCU&SK&ERR{}: the velto refused the key. Refusal marked{}: this key is "
            "never sent to it again. It needs a person",
            waited ? " after WAIT" : "", marked ? "" : " for this run only (the mark could not be written)"));
    }

    log_line(ctx, waited ? "   MCU&SK&OK after the WAIT" : "   MCU&SK&OK");
    if (!run.person_is_still_there())
        return run.close_and_stop(
            "the person signed out or changed after the key went out: nothing more is sent to the velto and the server "
            "is not asked. The key stays filed as pending under the person who started; press Set up again after "
            "signing in: the SAME key is sent");
    if (waited && plain && prepared.calls) {
        const auto renewed = prepared.calls->reserve(id, prepared.install_id);
        if (renewed.kind == ReservationOutcome::Kind::Reserved) {
            log_line(ctx, "   reservation extended");
            reservation_id = renewed.reservation.reservation_id;
        } else {
            log_line(ctx,
                     "   the reservation could not be extended (" + renewed.text + "): confirming with the one held");
        }
    }

    std::optional<std::string> read_id;
    for (int n = 1; n <= kIdTries && !read_id; ++n) {
        const auto mac = run.link->request(recorder::wire::kAddressCommand, "MAC", kIdReplyWait);
        if (mac && *mac && (*mac)->fields.size() > 1) read_id = rk::mac12_of((*mac)->fields[1]);
    }
    run.close();
    if (!read_id)
        return run.stop_here(
            "the velto's ID (APP&MAC) could not be read after the key: not confirmed, the key stays pending");
    if (*read_id != id)
        return run.end(test_failed(ctx, fmt::format("TEST FAILED: ID MISMATCH after MCU&SK&OK: the velto says {}, the "
                                                    "key is filed under {}. Not confirmed; the key stays pending",
                                                    *read_id, id)));
    log_line(ctx, fmt::format("   velto ID {} matches", *read_id));
    if (!rk::key_marks::mark_accepted(ctx.keys, person, id, mark))
        log_line(ctx, "   the accepted mark could not be written: a lost confirm answer would then need a person");
    if (!run.person_is_still_there())
        return run.stop_here(
            "the person signed out or changed before the server was asked: not confirmed. The key stays filed as "
            "pending under the person who started; press Set up again after signing in");

    ConfirmRequest request;
    request.mode = plain ? ConfirmMode::NewRecorder : erase_mode ? ConfirmMode::EraseAndUseHere : ConfirmMode::Takeover;
    request.reservation_or_install = reservation_id;
    request.install_id = prepared.install_id;
    request.context = &ctx;
    request.person = person;
    request.calls = prepared.calls;
    request.recorder_id = id;
    request.mark = mark;
    request.fingerprint = *fingerprint;
    auto outcome = confirm_with_server(std::move(request));
    if (outcome.kind == SetupOutcome::Kind::Done && !others.pending_others.empty())
        clear_other_persons_blocks(ctx, person, id, mark, others, !plain && !erase_mode);
    return run.end(std::move(outcome));
}

}  // namespace velto::core::recorder_setup
