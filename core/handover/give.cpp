/*
 * Carries a give from the pasted code to the six digits. Reading a code parks it with its person
 * in a single slot; giving takes it out of the slot, records its link as used, seals the keys,
 * stores the envelope and waits for the reveal. The slot, the used links and the cancel signal
 * each have their own mutex, so a cancel can reach a give that is waiting on the relay. Where the
 * slot and used-link locks are held together, the slot lock comes first. From sealing onwards,
 * every error return also deletes the link on the relay.
 */
#include "core/handover/give.h"

#include <algorithm>

#include "core/base/crypto.h"
#include "core/base/stop.h"
#include "core/base/unicode.h"
#include "core/handover/envelope.h"
#include "core/recorder_keys/key_situation.h"

namespace velto::core::handover {

namespace rk = recorder_keys;

// Opens the private parts of GiveState to the free functions here. The slot and used-link
// accessors take no lock themselves: the caller must hold the matching mutex for as long as it
// uses the reference.
struct GiveAccess {
    static std::mutex& used_mu(GiveState& s) { return s.used_mu_; }
    static std::set<std::string>& used(GiveState& s) { return s.used_links_; }
    static std::mutex& slot_mu(GiveState& s) { return s.slot_mu_; }
    static std::optional<PreparedGive>& slot(GiveState& s) { return s.slot_; }
    // A fresh cancel signal: only a cancel from now on counts.
    static core::base::StopToken fresh_cancel(GiveState& s) {
        std::lock_guard lk(s.cancel_mu_);
        // Replacing the source drops a cancel that came earlier. The token is taken under the same
        // lock, so it belongs to the source that request_cancel will signal next.
        s.cancel_ = core::base::StopSource{};
        return s.cancel_.get_token();
    }
    static void request_cancel(GiveState& s) {
        std::lock_guard lk(s.cancel_mu_);
        s.cancel_.request_stop();
    }
};

// The clock is kept by reference and must outlive the state.
GiveState::GiveState(std::shared_ptr<GiveRelay> relay, std::shared_ptr<rk::ConflictMarks> marks, base::Clock& clock)
    : relay_(std::move(relay)), marks_(std::move(marks)), clock_(clock) {}

std::string_view answer_code(GiveError error) {
    switch (error) {
        case GiveError::SignedOut:
        case GiveError::OtherPerson: return "signedOut";
        case GiveError::BadCode: return "badCode";
        case GiveError::NothingPrepared:
        case GiveError::NotConfirmed:
        case GiveError::CancelledBeforeSending: return "nothingSent";
        case GiveError::ChoiceOutOfRange:
        case GiveError::NoKey:
        case GiveError::PendingKey:
        case GiveError::OldItem:
        case GiveError::NotListed: return "notGivable";
        case GiveError::LinkUsed: return "used";
        // CancelledAfterSending lands here and not under "nothingSent", because an envelope may
        // already have reached the relay.
        default: return "failed";
    }
}

namespace {

using rk::key_store::ListedKey;

bool lists_id(const ListedKey& entry, std::string_view id) { return entry.id == id; }

// Hands the error back unchanged, so a return statement can close the link and report in one step.
GiveError close_then(GiveState& state, std::string_view link_id, GiveError error) {
    state.relay().delete_link(link_id);
    return error;
}

// Waits the retry pause; true when the give was cancelled first.
bool paused_and_cancelled(GiveState& state, core::base::StopToken cancel) {
    if (state.retry_pause.count() == 0) return cancel.stop_requested();
    // The sleep can end by time or by a cancel, so the token is read afterwards to tell which.
    state.clock().sleep_for(state.retry_pause, cancel);
    return cancel.stop_requested();
}

// A status of 500 or more is worth another try, while a 404 is not. The reveal wait adds 429 for
// itself.
bool is_retried(const RelayError& e) {
    return e.kind == RelayErrorKind::Network || (e.kind == RelayErrorKind::Status && e.status >= 500);
}

}  // namespace

namespace give {

std::shared_ptr<GiveSession> new_session(std::shared_ptr<GiveRelay> relay, std::shared_ptr<rk::ConflictMarks> marks,
                                         base::Clock& clock) {
    return std::make_shared<GiveSession>(std::move(relay), std::move(marks), clock);
}

std::optional<GiveError> givable_state(const std::vector<ListedKey>& listing, std::string_view recorder_id) {
    // One recorder can have several items, so all are looked at before deciding and their order
    // does not matter. Pending outranks old, and old outranks a readable key: a confirmed key
    // beside an old item gives OldItem. A confirmed item whose key did not read counts for nothing
    // and ends as NoKey.
    bool pending = false, old = false, readable = false;
    for (const auto& e : listing) {
        if (!lists_id(e, recorder_id)) continue;
        if (e.kind == ListedKey::Kind::Pending) pending = true;
        if (e.kind == ListedKey::Kind::Old) old = true;
        if (e.kind == ListedKey::Kind::Confirmed && e.key.state == rk::owner_key::ItemKey::State::Key) readable = true;
    }
    if (pending) return GiveError::PendingKey;
    if (old) return GiveError::OldItem;
    if (readable) return std::nullopt;
    return GiveError::NoKey;
}

// A pending item that holds the very key of the confirmed one (a set-up made the key here and the
// server confirmed it; the store never deletes the pending item) is settled, not unfinished: the
// recorder is judged by its other items. Any other pending item keeps it from being given.
std::optional<GiveError> settled_key_state(rk::KeyStore& store, std::string_view person,
                                           const std::vector<ListedKey>& listing, std::string_view recorder_id) {
    auto verdict = givable_state(listing, recorder_id);
    if (verdict != GiveError::PendingKey) return verdict;
    if (rk::held_key(store, person, recorder_id, listing).kind != rk::HeldKey::Kind::Both) return verdict;
    std::vector<ListedKey> without_pending;
    for (const auto& e : listing)
        if (!(e.kind == ListedKey::Kind::Pending && lists_id(e, recorder_id))) without_pending.push_back(e);
    // Judged afresh, since the pending item may have hidden another reason: pending, confirmed and
    // old items give PendingKey first and OldItem here.
    return givable_state(without_pending, recorder_id);
}

std::expected<std::vector<std::string>, GiveReadError> givable_ids(GiveState& state,
                                                                   std::optional<std::string_view> person) {
    if (!person) return std::unexpected(GiveError::SignedOut);
    auto listing = rk::key_store::list_keys(state.marks().handle().store(), *person);
    if (!listing) return std::unexpected(GiveError::NotListed);
    std::vector<std::string> ids;
    for (const auto& e : *listing) ids.push_back(e.id);
    // The listing has one entry per item, so an ID can repeat. unique removes only neighbours,
    // hence the sort first: B, A, B becomes A, B.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::erase_if(ids, [&](const std::string& id) {
        // A value here is a reason to refuse, so the ID is erased; an empty result means givable.
        return settled_key_state(state.marks().handle().store(), *person, *listing, id).has_value() ||
               rk::setup_marks::is_in_conflict(state.marks(), *person, id);
    });
    return ids;
}

std::expected<GiveRead, GiveReadError> read_for_give(GiveState& state, std::string_view code_text,
                                                     std::optional<std::string_view> person) {
    {
        // Cleared before any check, so a failed read cannot leave the previous code ready to give.
        // The lock ends with this block because it is taken again below, and a std::mutex must not
        // be locked twice by one thread.
        std::lock_guard lk(GiveAccess::slot_mu(state));
        GiveAccess::slot(state).reset();
    }
    if (!person) return std::unexpected(GiveError::SignedOut);
    auto code = code::parse(base::trim_white(code_text));
    if (!code) return std::unexpected(GiveError::BadCode);
    auto ids = givable_ids(state, person);
    if (!ids) return std::unexpected(ids.error());
    // The ending is taken before the code is moved into the slot.
    GiveRead read{code::last_four_chars(code->link_id), std::move(*ids)};
    std::lock_guard lk(GiveAccess::slot_mu(state));
    GiveAccess::slot(state) = PreparedGive{std::move(*code), std::string(*person)};
    return read;
}

std::expected<std::string, GiveError> give_keys(GiveState& state, const std::vector<std::string>& recorder_ids,
                                                std::string_view person, bool confirmed,
                                                platform::RandomSource& random) {
    const core::base::StopToken cancel = GiveAccess::fresh_cancel(state);
    PreparedGive prepared;
    std::vector<ReceivedEntry> keys;
    {
        // Held from the first check until the link is marked used, so of two gives at once only
        // one can take the prepared code; the other finds the slot empty.
        std::lock_guard lk(GiveAccess::slot_mu(state));
        auto& slot = GiveAccess::slot(state);
        if (!slot) return std::unexpected(GiveError::NothingPrepared);
        if (slot->person != person) {
            slot.reset();
            return std::unexpected(GiveError::OtherPerson);
        }
        // This refusal and the choice and key refusals below leave the slot filled, so the person
        // can correct the choice without reading the code again.
        if (!confirmed) return std::unexpected(GiveError::NotConfirmed);
        // The set folds duplicates, as wrap_keys refuses an ID given twice: A, A counts as one
        // recorder.
        const std::set<std::string> chosen(recorder_ids.begin(), recorder_ids.end());
        if (chosen.empty() || chosen.size() > kMaxEnvelopeEntries) return std::unexpected(GiveError::ChoiceOutOfRange);
        {
            std::lock_guard used_lk(GiveAccess::used_mu(state));
            if (GiveAccess::used(state).contains(slot->code.link_id)) {
                slot.reset();
                return std::unexpected(GiveError::LinkUsed);
            }
        }
        // The keys are listed again because they may have changed since the code was read. One
        // refused recorder stops the whole give, so a partial set is never sent.
        auto listing = rk::key_store::list_keys(state.marks().handle().store(), person);
        if (!listing) return std::unexpected(GiveError::NotListed);
        for (const auto& id : chosen) {
            if (auto refused = settled_key_state(state.marks().handle().store(), person, *listing, id))
                return std::unexpected(*refused);
            if (rk::setup_marks::is_in_conflict(state.marks(), person, id)) return std::unexpected(GiveError::NoKey);
        }
        // The code is spent from here on: whatever happens next, another give needs a new read.
        prepared = std::move(*slot);
        slot.reset();
        for (auto& e : *listing)
            if (e.kind == ListedKey::Kind::Confirmed && e.key.state == rk::owner_key::ItemKey::State::Key &&
                chosen.contains(e.id))
                keys.push_back(ReceivedEntry{e.id, e.key.key});
        // Exactly one key per chosen ID is required. Two readable confirmed items for one chosen
        // recorder would make 2 against 1 and end here.
        if (keys.size() != chosen.size()) return std::unexpected(GiveError::NoKey);
        std::lock_guard used_lk(GiveAccess::used_mu(state));
        // Marked before sealing and sending, so a give that fails or is cancelled later still
        // leaves its link used in this state.
        GiveAccess::used(state).insert(prepared.code.link_id);
    }
    const std::string link = prepared.code.link_id;

    auto envelope = wrap_keys(prepared.code, std::move(keys), random);
    if (!envelope) return std::unexpected(close_then(state, link, GiveError::Failed));
    // Declared after the envelope and so destroyed before it: the wipe runs on every return below
    // while the string still exists.
    struct WipeEnvelope {
        std::string& e;
        ~WipeEnvelope() { base::cleanse(e); }
    } wipe_envelope{*envelope};

    // At most three attempts, with the retry pause between them; the third retryable failure ends
    // as NotStored.
    for (int attempt = 1;; ++attempt) {
        if (cancel.stop_requested())
            return std::unexpected(close_then(
                state, link, attempt == 1 ? GiveError::CancelledBeforeSending : GiveError::CancelledAfterSending));
        auto stored = state.relay().set(link, *envelope, cancel);
        // Checked before the result, so even a successful store is closed again when a cancel came
        // during the call.
        if (cancel.stop_requested()) return std::unexpected(close_then(state, link, GiveError::CancelledAfterSending));
        if (stored) break;
        const auto& e = stored.error();
        if (e.kind == RelayErrorKind::Disabled)
            return std::unexpected(close_then(state, link, GiveError::RelayDisabled));
        if (!is_retried(e)) return std::unexpected(close_then(state, link, GiveError::RelayRefused));
        if (attempt == 3) return std::unexpected(close_then(state, link, GiveError::NotStored));
        if (paused_and_cancelled(state, cancel))
            return std::unexpected(close_then(state, link, GiveError::CancelledAfterSending));
    }

    const auto stored_at = state.clock().steady_now();
    for (;;) {
        // The limit counts from the successful store and is checked between waits, not during one.
        if (state.clock().steady_now() - stored_at >= state.reveal_limit)
            return std::unexpected(close_then(state, link, GiveError::NoReveal));
        auto answer = state.relay().wait_reveal(link, 20, cancel);
        if (cancel.stop_requested()) return std::unexpected(close_then(state, link, GiveError::CancelledAfterSending));
        if (answer) {
            if (std::holds_alternative<NothingYet>(*answer)) continue;
            std::string& reveal = std::get<std::string>(*answer);
            auto digits = digits_for_reveal(prepared.code, reveal, *envelope);
            // Wiped before the result is looked at, so a mismatch does not leave the reveal
            // behind.
            base::cleanse(reveal);
            if (!digits) return std::unexpected(close_then(state, link, GiveError::RevealMismatch));
            return std::move(*digits);  // the receiving PC ends the link after its check
        }
        const auto& e = answer.error();
        if (e.kind == RelayErrorKind::Disabled)
            return std::unexpected(close_then(state, link, GiveError::RelayDisabled));
        if (e.kind == RelayErrorKind::Gone) return std::unexpected(close_then(state, link, GiveError::NoReveal));
        // Unlike storing, this has no attempt count: retries go on until the reveal limit or a
        // cancel ends them.
        if (is_retried(e) || (e.kind == RelayErrorKind::Status && e.status == 429)) {
            if (paused_and_cancelled(state, cancel))
                return std::unexpected(close_then(state, link, GiveError::CancelledAfterSending));
            continue;
        }
        return std::unexpected(close_then(state, link, GiveError::Failed));
    }
}

void cancel(GiveState& state) {
    // Signalled before the slot lock is taken, because give_keys may hold that lock during its
    // checks.
    GiveAccess::request_cancel(state);
    std::optional<PreparedGive> prepared;
    {
        std::lock_guard lk(GiveAccess::slot_mu(state));
        // Taken out under the lock but closed on the relay after it, so a slow call does not block
        // the slot. If a running give already took the code, this is empty and that give closes
        // the link.
        prepared = std::exchange(GiveAccess::slot(state), std::nullopt);
    }
    if (prepared) state.relay().delete_link(prepared->code.link_id);
}

void drop_prepared(GiveState& state) {
    std::lock_guard lk(GiveAccess::slot_mu(state));
    GiveAccess::slot(state).reset();
}

bool holds_code(GiveState& state, std::string_view code_text) {
    const auto code = code::parse(base::trim_white(code_text));
    if (!code) return false;
    {
        std::lock_guard lk(GiveAccess::slot_mu(state));
        const auto& slot = GiveAccess::slot(state);
        // A code that differs in any byte (a typing slip in its key) is another code, though it
        // names the same link.
        if (slot && slot->code.link_id == code->link_id && slot->code.code_secret.view() == code->code_secret.view() &&
            slot->code.receiver_key == code->receiver_key && slot->code.commitment == code->commitment)
            return true;
    }
    std::lock_guard lk(GiveAccess::used_mu(state));
    // Only the link counts here: a code with a used link but a different key still gives true.
    return GiveAccess::used(state).contains(code->link_id);
}

}  // namespace give
}  // namespace velto::core::handover
