// The key hand-over between two PCs of one person, both sides over the relay client of the chosen
// server. Receive: start makes a relay link and its code, wait takes the giving device's envelope
// and sends the reveal, confirm checks the typed digits and files the keys. Give: read checks the
// pasted code and lists the keys this PC may give, send seals them for the code's receiver and
// gives the six digits.
//
// No line names the code or the digits: the code goes only into start's `code`, the digits only
// into send's `digits`.
#include <fmt/format.h>

#include <chrono>

#include "app/recorder_test/bodies.h"
#include "app/recorder_test/section.h"
#include "core/base/stop.h"
#include "core/handover/code.h"
#include "core/handover/envelope.h"
#include "core/handover/receive.h"

namespace velto::app::recorder_test {
namespace {

namespace ho = core::handover;

const std::string kNoPerson = "Nobody is signed in: sign in to velto first.";

// The receive side's run: the session slot, its deadline and the stop of its relay calls.
struct ReceiveRun {
    // Guards the three members below. The bodies hold it just long enough to copy or swap them,
    // never during a relay call, so a cancel can get in while a wait is blocked.
    std::mutex mu;
    // Null until a start has fully succeeded; wait and confirm answer an error while it is null.
    // The bodies copy the pointer, so a session replaced by a later start stays alive until its
    // last user is done.
    std::shared_ptr<ho::ReceiveSession> session;
    std::chrono::steady_clock::time_point deadline{};
    // Replaced at each start, since a source that was stopped once stays stopped and would end the
    // new run at its first check.
    core::base::StopSource stop;
};
// One run for the whole process, built at the first call. The commands arrive separately and find
// each other's progress through it.
ReceiveRun& receive_run() {
    static ReceiveRun run;
    return run;
}

// Gives a sentence part that callers append after their own words. Network leaves the switch and
// shares the last line with any value the cases do not name.
std::string relay_error_text(const ho::RelayError& e) {
    switch (e.kind) {
        case ho::RelayErrorKind::Disabled: return "the key hand-over relay is switched off at the server";
        case ho::RelayErrorKind::Gone: return "the hand-over link has ended at the server";
        case ho::RelayErrorKind::Status: return fmt::format("the relay answered HTTP {}", e.status);
        case ho::RelayErrorKind::Malformed: return "the relay's answer could not be used";
        case ho::RelayErrorKind::Network: break;
    }
    return "the relay could not be reached";
}

// Both failures come back as text fit for the page: the refusal line of the server choice, or the
// reason the client could not be made.
std::expected<ho::RelayClient, std::string> relay_client(const state::AppState* state) {
    const auto server = choose_server(state);
    if (server.kind == ServerChoice::Kind::Refused) return std::unexpected(server.line);
    auto client = ho::RelayClient::make(server.origin, server.auth);
    if (!client) return std::unexpected("relay refused: " + client.error());
    return client;
}

// Joins with a comma between entries and none at the ends: "filed" with A1 and B2 gives "filed:
// A1, B2". An empty list leaves nothing after the colon, which is why key_confirm_body tests for
// empty first.
std::string list_line(std::string_view what, const std::vector<std::string>& ids) {
    std::string joined;
    for (const auto& id : ids) joined += (joined.empty() ? "" : ", ") + id;
    return fmt::format("{}: {}", what, joined);
}

std::string give_error_text(ho::GiveError error) {
    // The word from answer_code is tried first; the enum values below are compared only when no
    // word matched. A new error without its own branch falls to the general last line.
    const auto word = ho::answer_code(error);
    if (word == "signedOut") return kNoPerson;
    if (word == "badCode") return "That is not a hand-over code. Nothing was sent.";
    if (word == "nothingSent") return "Stopped. Nothing was sent.";
    if (word == "notGivable") return "This PC may not give that key (in conflict or not confirmed). Nothing was sent.";
    if (word == "used") return "That code was used already: ask the other device for a new one.";
    if (error == ho::GiveError::CancelledAfterSending)
        return "Stopped after the keys were sent: the other device files nothing without the digits.";
    if (error == ho::GiveError::NoReveal) return "The other device did not answer in time.";
    if (error == ho::GiveError::RevealMismatch)
        return "The other device's answer does not match its code. Nothing more was sent.";
    return "The give did not go through.";
}

}  // namespace

// ---- Receive ----

Answer key_start_body(Args& a) {
    if (!a.ok()) return commands::read_failure(a);
    const auto state = a.state();
    // The person and the relay client are checked before the shared run is touched, so a start
    // that fails here leaves an earlier hand-over as it was.
    if (!current_person(state.get())) return std::unexpected(kNoPerson);
    auto client = relay_client(state.get());
    if (!client) return std::unexpected(client.error());

    auto& run = receive_run();
    std::shared_ptr<ho::ReceiveSession> old;
    core::base::StopToken stop;
    {
        // Taking the old session out, stopping its calls and installing the new source happen
        // under one lock. A cancel therefore meets either the old source or the new one, and once
        // it meets the new one it stops the token used below.
        std::lock_guard lk(run.mu);
        old = std::exchange(run.session, nullptr);
        run.stop.request_stop();
        run.stop = core::base::StopSource();
        stop = run.stop.get_token();
    }
    // Called after the lock is released, so other commands need not wait for the old session to
    // end.
    if (old) ho::receive::end_held(*old);

    auto session = std::make_shared<ho::ReceiveSession>(std::make_shared<ho::ClientHandoverRelay>(std::move(*client)));
    // From here a link exists at the server. Both failures further down delete it before
    // returning, and a new early return must do the same.
    const auto opened = session->relay().create_link(stop);
    if (!opened) return std::unexpected("No hand-over link could be made: " + relay_error_text(opened.error()));
    auto request = ho::receive::new_request_keys(opened->link_id);
    if (!request) {
        session->relay().delete_link(opened->link_id);
        return std::unexpected(std::string("No hand-over code could be made on this PC."));
    }
    // Shared because the record in the slot needs the request after this call has returned: wait
    // opens the envelope with it and confirm checks the digits with it.
    std::shared_ptr<ho::HandoverRequest> shared_request = std::move(*request);
    std::string code = ho::receive::handover_code(*shared_request);
    // The slot moves Empty, Prepared, Waiting, AwaitingDigits, Checking. Each body tests for the
    // state it expects and sets the next one inside a single with_slot call, so two commands
    // cannot both take the same step.
    const bool placed = session->with_slot([&](ho::ReceiveSession::Slot& slot) {
        if (!std::holds_alternative<ho::ReceiveSession::Empty>(slot)) return false;
        slot = ho::ReceiveSession::Prepared{ho::HandoverRecord{opened->link_id, shared_request, nullptr}};
        return true;
    });
    if (!placed) {
        session->relay().delete_link(opened->link_id);
        return std::unexpected(std::string("Another hand-over started meanwhile."));
    }
    {
        // The session is published only when its slot is Prepared, so a wait that finds it also
        // finds a record to take. The deadline starts here from the lifetime the relay gave: with
        // ttl_seconds of 300 it lies five minutes ahead.
        std::lock_guard lk(run.mu);
        run.session = session;
        run.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opened->ttl_seconds);
    }
    StepLines log;
    log.add("receive: a hand-over link is open, the code is shown on the page");
    return Json{{"code", std::move(code)}, {"ttl_seconds", opened->ttl_seconds}};
}

Answer key_wait_body(Args& a) {
    if (!a.ok()) return commands::read_failure(a);
    auto& run = receive_run();
    std::shared_ptr<ho::ReceiveSession> session;
    std::chrono::steady_clock::time_point deadline;
    core::base::StopToken stop;
    {
        std::lock_guard lk(run.mu);
        session = run.session;
        deadline = run.deadline;
        // If a cancel came while start was still running, this token is already stopped and the
        // loop below ends in its first round.
        stop = run.stop.get_token();
    }
    if (!session) return std::unexpected(std::string("No hand-over runs: press Start first."));
    // The same signal is stored in the slot, so that code holding the session can end the wait
    // without knowing this call. The loop looks at it before each relay call and after a failed
    // one.
    auto signal = std::make_shared<core::base::Watch<bool>>(false);
    // Moves the record out and leaves Waiting behind. This call now owns the record, and a second
    // wait gets no record and is refused. Each exit below must either end the hand-over or put the
    // record into the next state.
    std::optional<ho::HandoverRecord> record = session->with_slot([&](ho::ReceiveSession::Slot& slot) {
        auto* prepared = std::get_if<ho::ReceiveSession::Prepared>(&slot);
        if (!prepared) return std::optional<ho::HandoverRecord>();
        auto taken = std::move(prepared->record);
        slot = ho::ReceiveSession::Waiting{signal};
        return std::optional<ho::HandoverRecord>(std::move(taken));
    });
    if (!record) return std::unexpected(std::string("No hand-over waits: press Start first."));

    std::optional<std::string> envelope;
    std::string failure;
    // Runs until there is an envelope or a failure text. A relay answer that holds no string sets
    // neither, so the loop simply asks again.
    while (!envelope && failure.empty()) {
        if (signal->value() || stop.stop_requested()) {
            failure = "Stopped. No key was received.";
            break;
        }
        // The cast drops fractions: 0.9 seconds left becomes 0 and counts as expired, so the relay
        // is not asked to wait for zero seconds.
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            failure = "The code expired before the other device answered. Ask again for a new code.";
            break;
        }
        // One call waits for the time left or the relay's maximum, whichever is shorter. With 7
        // seconds left and a larger maximum it asks for 7, so a round does not run past the
        // deadline.
        const int seconds = static_cast<int>(std::min<long long>(left.count(), ho::kRelayMaxWaitSeconds));
        auto got = session->relay().wait_set(record->link_id, seconds, stop);
        if (!got) {
            // A stop can itself make the call fail. Going back to the loop's top reports it as
            // stopped instead of as a relay error.
            if (signal->value() || stop.stop_requested()) continue;
            failure = "The wait for the other device failed: " + relay_error_text(got.error());
        } else if (auto* bytes = std::get_if<std::string>(&*got)) {
            envelope = std::move(*bytes);
        }
    }
    // The loop leaves without an envelope only after setting `failure`, so the page gets a reason
    // here.
    if (!envelope) return ho::receive::end_and_clear(*session, std::move(*record), Answer(std::unexpected(failure)));

    auto opened = ho::receive::unwrap_handover(*record->request, *envelope);
    if (!opened)
        return ho::receive::end_and_clear(
            *session, std::move(*record),
            Answer(std::unexpected(std::string("The other device's set did not open with this code."))));
    // Kept in the record because confirm, a separate command, checks the typed digits against this
    // state.
    record->state = std::make_shared<ho::HandoverState>(std::move(*opened));
    // The match comes before the reveal is sent: a set that opened but belongs to another request
    // ends the hand-over with no reveal given out.
    auto reveal = ho::receive::match_request(*record->state, *record->request);
    if (!reveal)
        return ho::receive::end_and_clear(
            *session, std::move(*record),
            Answer(std::unexpected(std::string("The other device's set is not for this code."))));
    const auto sent = session->relay().reveal(record->link_id, reveal->view(), stop);
    if (!sent)
        return ho::receive::end_and_clear(
            *session, std::move(*record),
            Answer(std::unexpected("The confirmation did not reach the relay: " + relay_error_text(sent.error()))));
    const auto ids = ho::receive::queued_texts(*record->state);
    StepLines log;
    log.add(list_line("receive: the set opened and names", ids));
    // The slot may have changed during the unwrapping or the relay call. Only a slot that is still
    // Waiting may go on to the digits; otherwise a cancelled hand-over would come back to life.
    // The record is copied, not moved, because the branch below still needs it.
    const bool kept = session->with_slot([&](ho::ReceiveSession::Slot& slot) {
        if (!std::holds_alternative<ho::ReceiveSession::Waiting>(slot)) return false;
        slot = ho::ReceiveSession::AwaitingDigits{*record};
        return true;
    });
    // The slot is no longer in this call's state, so the link is ended without the clearing that
    // the other failures do.
    if (!kept) {
        ho::receive::end_link(*session, std::move(*record));
        return std::unexpected(std::string("Stopped. No key was received."));
    }
    Json macs = Json::array();
    for (const auto& id : ids) macs.push_back(id);
    return Json{{"mac12s", std::move(macs)}};
}

Answer key_confirm_body(Args& a) {
    const auto digits = a.text("digits");
    if (!a.ok()) return commands::read_failure(a);
    const auto state = a.state();
    const auto person = current_person(state.get());
    std::shared_ptr<ho::ReceiveSession> session;
    {
        auto& run = receive_run();
        std::lock_guard lk(run.mu);
        session = run.session;
    }
    if (!session) return std::unexpected(std::string("No hand-over waits for digits."));
    // Taking the record and setting Checking makes the digits a single try: a second confirm finds
    // nothing awaiting, and wrong digits end the hand-over instead of allowing another guess.
    auto record = session->with_slot([&](ho::ReceiveSession::Slot& slot) {
        auto* awaiting = std::get_if<ho::ReceiveSession::AwaitingDigits>(&slot);
        if (!awaiting) return std::optional<ho::HandoverRecord>();
        auto taken = std::move(awaiting->record);
        slot = ho::ReceiveSession::Checking{};
        return std::optional<ho::HandoverRecord>(std::move(taken));
    });
    if (!record) return std::unexpected(std::string("No hand-over waits for digits."));
    // Tested after the record is taken, so confirming while signed out ends the hand-over instead
    // of leaving opened keys waiting in the slot.
    if (!person) return ho::receive::end_and_clear(*session, std::move(*record), Answer(std::unexpected(kNoPerson)));
    // The first six digits of what was typed, as the hand-over reads them.
    auto entries = ho::receive::check_digits(*record->state, digits, *record->request);
    if (!entries)
        return ho::receive::end_and_clear(
            *session, std::move(*record),
            Answer(
                std::unexpected(std::string("The digits do not match. Nothing was filed; ask again for a new code."))));
    auto filed = ho::receive::file_received_key(*services(state.get()).conflicts, std::move(*entries), *person);
    if (!filed)
        return ho::receive::end_and_clear(
            *session, std::move(*record),
            Answer(std::unexpected(std::string("The keys could not be filed on this PC. Nothing was filed."))));
    // Groups without entries give no line. One key filed and one already held give two lines, plus
    // one for each fingerprint start; with no line at all the page is told that nothing was filed.
    StepLines lines;
    if (!filed->filed.empty()) lines.add(list_line("filed", filed->filed));
    if (!filed->same_key.empty()) lines.add(list_line("already held with the same key", filed->same_key));
    if (!filed->different_key.empty()) lines.add(list_line("held with another key, not filed", filed->different_key));
    if (!filed->in_conflict.empty()) lines.add(list_line("in conflict, not filed", filed->in_conflict));
    if (!filed->not_filed.empty()) lines.add(list_line("not filed", filed->not_filed));
    for (const auto& [id, start] : filed->fingerprint_starts) lines.add(fmt::format("{}: key code {}", id, start));
    if (lines.lines().empty()) lines.add("nothing was filed");
    return ho::receive::end_and_clear(*session, std::move(*record), Answer(Json{{"lines", lines.json()}}));
}

Answer key_cancel_body(Args& a) {
    if (!a.ok()) return commands::read_failure(a);
    std::shared_ptr<ho::ReceiveSession> session;
    {
        auto& run = receive_run();
        std::lock_guard lk(run.mu);
        session = run.session;
        // Stops under the lock, because start swaps the source under the same lock. This reaches a
        // relay call that is under way; end_held below then deals with the session's slot.
        run.stop.request_stop();
    }
    // With no session there is nothing to end, and the answer is the same null, so cancelling
    // twice or before a start is no error.
    if (session) ho::receive::end_held(*session);
    return Json(nullptr);
}

// ---- Give ----

Answer give_read_body(Args& a) {
    const auto code = a.text("code");
    if (!a.ok()) return commands::read_failure(a);
    const auto state = a.state();
    const auto person = current_person(state.get());
    if (!person) return std::unexpected(kNoPerson);
    {
        // The code of the give already prepared or under way: read again, it changes nothing.
        std::shared_ptr<ho::GiveState> current;
        {
            // The pointer is copied under the section's lock and examined outside it. Without this
            // test, reading the same code again would replace a prepared give with a new session.
            auto& s = section();
            std::lock_guard lk(s.mu);
            current = s.give;
        }
        if (current && ho::give::holds_code(*current, code))
            return std::unexpected(std::string("This code was read already; its give stands as it was."));
    }
    // Made before the swap below, so a refused server leaves the earlier give in place.
    auto client = relay_client(state.get());
    if (!client) return std::unexpected(client.error());
    auto give = ho::give::new_session(std::make_shared<ho::ClientGiveRelay>(std::move(*client)),
                                      services(state.get()).conflicts);
    std::shared_ptr<ho::GiveState> old;
    {
        auto& s = section();
        std::lock_guard lk(s.mu);
        // The new session is stored before its code is read, so that give_cancel_body can reach it
        // while read_for_give is still running.
        old = std::exchange(s.give, give);
    }
    // The earlier code's slot is emptied, its link left to its receiving device: the code read now
    // may be the same link's written right, and a give under way ends on its own.
    if (old) ho::give::drop_prepared(*old);
    const auto read = ho::give::read_for_give(*give, code, std::string_view(*person));
    if (!read) return std::unexpected(give_error_text(read.error()));
    Json offer = Json::array();
    for (const auto& id : read->recorder_ids) offer.push_back(id);
    StepLines log;
    log.add(list_line("give: the code was read; givable", read->recorder_ids));
    return Json{{"offer", std::move(offer)}, {"linkEnd", read->code_ending}};
}

Answer give_send_body(Args& a) {
    const auto chosen = a.texts("chosen");
    const bool confirmed = a.boolean("confirmed");
    if (!a.ok()) return commands::read_failure(a);
    const auto state = a.state();
    const auto person = current_person(state.get());
    if (!person) return std::unexpected(kNoPerson);
    std::shared_ptr<ho::GiveState> give;
    {
        auto& s = section();
        std::lock_guard lk(s.mu);
        // Only the pointer is taken under the lock. give_keys runs without it, since a cancel
        // needs the same lock to find this give.
        give = s.give;
    }
    if (!give) return std::unexpected(std::string("Read a code first. Nothing was sent."));
    // The digits come back only when the give went through; on an error the page gets the text for
    // it and no digits. `confirmed` is handed on as the page sent it, and the decision on it is
    // made by give_keys.
    auto digits = ho::give::give_keys(*give, chosen, *person, confirmed);
    if (!digits) return std::unexpected(give_error_text(digits.error()));
    StepLines log;
    log.add(list_line("give: the keys went to the other device for", chosen));
    return Json{{"digits", std::move(*digits)}};
}

Answer give_cancel_body(Args& a) {
    std::shared_ptr<ho::GiveState> give;
    {
        auto& s = section();
        std::lock_guard lk(s.mu);
        give = s.give;
    }
    // The session stays in the section after the cancel; the next code that is read replaces it.
    if (give) ho::give::cancel(*give);
    (void)a;
    return Json(nullptr);
}

}  // namespace velto::app::recorder_test
