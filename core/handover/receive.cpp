/*
 * Turns an opened hand-over envelope into filed recorder keys, in two stages. check_digits takes
 * the state from Open through Checking to Taken and gives the entries out once; file_received_key
 * then sorts them against the person's key listing, marks conflicts and writes the rest. Phase and
 * entries share one mutex, while the link id, envelope and named key stay as constructed and are
 * read without it. The session functions at the end take a record out of the slot under the slot's
 * lock and call the relay only after releasing it.
 */
#include "core/handover/receive.h"

#include <algorithm>
#include <set>

#include "core/base/ascii.h"
#include "core/base/stop.h"
#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/key_store.h"

namespace velto::core::handover {

namespace rk = recorder_keys;

// Lets the free functions here reach the private members of HandoverState. It takes no lock
// itself, so phase and entries are to be used only while mu is held.
struct StateAccess {
    static std::mutex& mu(HandoverState& s) { return s.mu_; }
    static std::vector<ReceivedEntry>& entries(HandoverState& s) { return s.entries_; }
    static HandoverState::Phase& phase(HandoverState& s) { return s.phase_; }
};

HandoverState::HandoverState(UnwrappedHandover opened)
    : link_id_(std::move(opened.link_id)),
      envelope_(std::move(opened.envelope)),
      named_key_(opened.receiver_key),
      entries_(std::move(opened.entries)) {}

HandoverState::Phase HandoverState::phase() const {
    // The result is a snapshot that another thread may outdate at once, so the steps below test
    // the phase again under their own lock.
    std::lock_guard lk(mu_);
    return phase_;
}

namespace {

using Phase = HandoverState::Phase;

// Closes the state unless it was taken; the keys wipe themselves as the list goes.
void close_locked(HandoverState& state) {
    // The caller holds the mutex already; std::mutex cannot be locked twice by one thread. A
    // second call changes nothing.
    auto& phase = StateAccess::phase(state);
    if (phase != Phase::Taken) phase = Phase::Closed;
    StateAccess::entries(state).clear();
}

// Reads only members that do not change after construction, so match_request may call it under the
// lock and check_digits without it.
bool is_for_request(const HandoverState& state, const HandoverRequest& request) {
    return state.link_id() == request.link_id && state.named_key() == request.receiver_key;
}

void sort_unique(std::vector<std::string>& ids) {
    std::sort(ids.begin(), ids.end());
    // std::unique drops only equal neighbours, so the sort has to come first: B, A, B becomes A,
    // B, B and then A, B.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

bool contains_id(const std::vector<std::string>& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

namespace receive {

std::expected<Wiped<32>, DigitsError> match_request(HandoverState& state, const HandoverRequest& request) {
    std::lock_guard lk(StateAccess::mu(state));
    if (StateAccess::phase(state) != Phase::Open || !is_for_request(state, request))
        return std::unexpected(DigitsError::NotOpen);
    return request.reveal_value;
}

void close_waiters(HandoverState& state) {
    // During a running check this turns Checking into Closed, which check_digits notices when it
    // locks again.
    std::lock_guard lk(StateAccess::mu(state));
    close_locked(state);
}

std::vector<std::string> queued_texts(const HandoverState& state) {
    // The cast is needed only because StateAccess takes a non-const state; nothing is changed. The
    // IDs are copied, so the result outlives the entries.
    auto& s = const_cast<HandoverState&>(state);
    std::lock_guard lk(StateAccess::mu(s));
    std::vector<std::string> ids;
    for (const auto& e : StateAccess::entries(s)) ids.push_back(e.recorder_id);
    return ids;
}

std::string typed_digits(std::string_view typed) {
    // Only ASCII digits count; the bytes of any other character (also of other digits) never fall
    // in 0x30..0x39, so a byte walk keeps the same ones.
    std::string digits;
    for (char c : typed) {
        if (c >= '0' && c <= '9') digits.push_back(c);
        // "12 34-567" gives "123456": the loop ends at the sixth digit and never reads the 7.
        if (digits.size() == 6) break;
    }
    return digits;
}

std::expected<std::vector<ReceivedEntry>, DigitsError> check_digits(HandoverState& state, std::string_view typed,
                                                                    const HandoverRequest& request) {
    {
        std::lock_guard lk(StateAccess::mu(state));
        // Test and change happen under one lock, so of two calls at once the second finds Checking
        // and gets NotOpen without disturbing the first. The lock ends with this block because
        // fail locks the same mutex through close_waiters.
        if (StateAccess::phase(state) != Phase::Open) return std::unexpected(DigitsError::NotOpen);
        StateAccess::phase(state) = Phase::Checking;
    }
    auto fail = [&state](DigitsError e) {
        close_waiters(state);
        return std::unexpected(e);
    };
    if (!is_for_request(state, request)) return fail(DigitsError::NotOpen);
    auto expected = crypto::short_auth_digits(request.code_secret.view(), request.reveal_value.view(), request.link_id,
                                              request.receiver_key, state.envelope());
    if (!expected) return fail(DigitsError::NotComputed);
    std::string digits = typed_digits(typed);
    // Fewer than six digits compare as six zero bytes, which no digit text equals.
    if (digits.size() != 6) digits.assign(6, '\0');
    // The result is kept so that both digit texts are wiped before either way out.
    const bool match = base::constant_time_equal(digits, *expected);
    base::cleanse(digits);
    base::cleanse(*expected);
    if (!match) return fail(DigitsError::Mismatch);
    std::lock_guard lk(StateAccess::mu(state));
    auto& entries = StateAccess::entries(state);
    // The mutex was free during the computation, so close_waiters may have closed the state and
    // cleared the entries meanwhile.
    if (StateAccess::phase(state) != Phase::Checking || entries.empty()) return std::unexpected(DigitsError::NotOpen);
    StateAccess::phase(state) = Phase::Taken;
    // std::exchange leaves a definite empty list behind, where a plain move would leave the
    // content unspecified.
    return std::exchange(entries, {});
}

std::optional<rk::OwnerKey> read_pending_key(rk::KeyStore& store, std::string_view person,
                                             std::string_view recorder_id) {
    // A malformed ID, a missing item and an unreadable one all give none; file_received_key treats
    // each as "not this key".
    if (!is_recorder_id(recorder_id)) return std::nullopt;
    auto name = rk::item_name::pending(person, recorder_id);
    if (!name) return std::nullopt;
    auto item = rk::owner_key::read_item(store, *name);
    if (item.state != rk::owner_key::ItemKey::State::Key) return std::nullopt;
    return item.key;
}

std::expected<SortedKeys, FilingError> sort_received_keys(const std::vector<rk::key_store::ListedKey>& listing,
                                                          std::vector<ReceivedEntry> entries) {
    using Kind = rk::key_store::ListedKey::Kind;
    using ItemState = rk::owner_key::ItemKey::State;
    // All IDs are checked before the first entry is moved, so a refusal never follows a half-done
    // sort. For a repeated ID insert returns false in its second member.
    std::set<std::string> seen;
    for (const auto& e : entries)
        if (!is_recorder_id(e.recorder_id) || !seen.insert(e.recorder_id).second)
            return std::unexpected(FilingError::NotCompared);
    SortedKeys out;
    for (auto& e : entries) {
        const rk::key_store::ListedKey* held = nullptr;
        // An unreadable confirmed item does not count as held, so its entry would land in to_file;
        // file_received_key therefore removes such entries beforehand. If several items match, the
        // last one is used.
        for (const auto& l : listing)
            if (l.kind == Kind::Confirmed && l.id == e.recorder_id && l.key.state == ItemState::Key) held = &l;
        if (!held)
            out.to_file.push_back(std::move(e));
        else if (base::constant_time_equal(held->key.key.view(), e.key.view()))
            out.same_key.push_back(e.recorder_id);
        else
            out.different_key.push_back(e.recorder_id);
    }
    return out;
}

std::expected<ReceivedKeys, FilingError> file_received_key(rk::ConflictMarks& marks, std::vector<ReceivedEntry> entries,
                                                           std::string_view person) {
    const rk::KeyStoreHandle& handle = marks.handle();
    auto listing = rk::key_store::list_keys(handle.store(), person);
    if (!listing) return std::unexpected(FilingError::NotListed);
    ReceivedKeys out;
    using Kind = rk::key_store::ListedKey::Kind;
    using ItemState = rk::owner_key::ItemKey::State;

    // An unreadable confirmed item is never written over: its recorder is not filed.
    std::erase_if(entries, [&](const ReceivedEntry& e) {
        // The predicate runs once per entry, so it can also record the ID it removes.
        for (const auto& l : *listing)
            if (l.kind == Kind::Confirmed && l.id == e.recorder_id && l.key.state != ItemState::Key) {
                out.not_filed.push_back(e.recorder_id);
                return true;
            }
        return false;
    });

    // An old one-part item of that name stands in the way unless the pending key is this one.
    std::vector<std::string> old_in_way;
    // This has to run before the sort, which takes the entries over and keeps the keys of only
    // some.
    for (const auto& e : entries) {
        if (!rk::key_store::has_old_item(*listing, e.recorder_id)) continue;
        auto pending = read_pending_key(handle.store(), person, e.recorder_id);
        if (!pending || !base::constant_time_equal(pending->view(), e.key.view())) old_in_way.push_back(e.recorder_id);
    }

    auto sorted = sort_received_keys(*listing, std::move(entries));
    if (!sorted) return std::unexpected(FilingError::NotCompared);
    std::vector<ReceivedEntry> to_file = std::move(sorted->to_file);
    out.same_key = std::move(sorted->same_key);
    out.different_key = std::move(sorted->different_key);

    // These entries stay in to_file, so an ID can end up both in conflict and filed.
    for (const auto& e : to_file)
        if (rk::key_store::has_pending_for(*listing, e.recorder_id)) out.in_conflict.push_back(e.recorder_id);
    for (const auto& id : old_in_way)
        if (!contains_id(out.different_key, id)) out.in_conflict.push_back(id);
    // A recorder with both a pending key and an old item in the way was added twice above; without
    // this step it would be marked twice.
    sort_unique(out.different_key);
    sort_unique(out.in_conflict);

    // The loop goes on after a failed mark, so the remaining conflicts are still marked before the
    // filing is refused.
    bool all_marked = true;
    for (const auto* list : {&out.different_key, &out.in_conflict})
        for (const auto& id : *list)
            if (!rk::setup_marks::mark_in_conflict(marks, person, id)) all_marked = false;
    if (!all_marked) return std::unexpected(FilingError::ConflictNotMarked);

    for (const auto& e : to_file) {
        std::string text = base::hex_lower(e.key.view());
        const auto written = rk::setup_marks::file_confirmed_key(handle, person, e.recorder_id, text);
        base::cleanse(text);
        // One failed write does not stop the others; its ID joins the unreadable ones in
        // not_filed.
        if (written != rk::setup_marks::KeyWrite::Written) {
            out.not_filed.push_back(e.recorder_id);
            continue;
        }
        out.filed.push_back(e.recorder_id);
        // The first two fingerprint bytes, say 0x0A and 0xF3, are kept as "0af3". Without a
        // fingerprint the ID stays in filed but has no entry in the map.
        if (auto fp = rk::owner_key::fingerprint_of_key(e.key))
            out.fingerprint_starts[e.recorder_id] =
                base::hex_lower(std::string_view(reinterpret_cast<const char*>(fp->data()), 2));
    }
    for (auto* list : {&out.filed, &out.same_key, &out.not_filed}) sort_unique(*list);
    return out;
}

bool covers_recorder(const ReceivedKeys& keys, std::string_view recorder_id) {
    auto in = [&](const std::vector<std::string>& ids) {
        return std::any_of(ids.begin(), ids.end(),
                           [&](const std::string& id) { return base::equals_ignore_ascii_case(id, recorder_id); });
    };
    // The refusing lists come first because an ID may stand in one of them and in filed or
    // same_key as well. An ID in no list gives false.
    if (in(keys.different_key) || in(keys.in_conflict) || in(keys.not_filed)) return false;
    return in(keys.filed) || in(keys.same_key);
}

bool is_recorder_id(std::string_view text) {
    // Lower-case a-f is refused, so an ID has a single spelling and the plain == comparisons above
    // suffice.
    return text.size() == 12 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

void end_link(ReceiveSession& session, HandoverRecord record) {
    // The state is closed before the relay call, so the keys are gone whatever becomes of that
    // call, and other holders of the shared state see it closed. The link id is moved out before
    // the record is reset.
    if (record.state) close_waiters(*record.state);
    const std::string link_id = std::move(record.link_id);
    record = {};
    session.relay().delete_link(link_id);
}

void end_held(ReceiveSession& session) {
    std::optional<HandoverRecord> taken;
    session.with_slot([&](ReceiveSession::Slot& slot) {
        if (auto* waiting = std::get_if<ReceiveSession::Waiting>(&slot)) {
            // The slot stays Waiting here, as it holds no record to take.
            if (waiting->stop) waiting->stop->set(true);
        } else if (auto* prepared = std::get_if<ReceiveSession::Prepared>(&slot)) {
            // The record must be moved out first, since assigning Empty destroys the alternative
            // the pointer refers to.
            taken = std::move(prepared->record);
            slot = ReceiveSession::Empty{};
        } else if (auto* awaiting = std::get_if<ReceiveSession::AwaitingDigits>(&slot)) {
            taken = std::move(awaiting->record);
            slot = ReceiveSession::Empty{};
        }
    });
    if (taken) end_link(session, std::move(*taken));
}

bool wait_stop(base::Watch<bool>::Receiver receiver, core::base::StopToken stop) {
    for (;;) {
        // The value is read before waiting, so a stop set earlier returns at once. A change alone
        // proves nothing, hence the loop reads it again.
        if (receiver.value()) return true;
        // False also when the sender is gone without setting it: nothing can stop the wait then.
        if (!receiver.wait_changed(stop)) return receiver.value();
    }
}

}  // namespace receive
}  // namespace velto::core::handover
