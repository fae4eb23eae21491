#pragma once
// The receiving PC's side of a hand-over: the opened envelope held until the person has typed the
// six digits both PCs show (HandoverState), the digits check, the filing of the received keys, and
// the session slot through which the begin, wait, digits and cancel steps pass one hand-over.
//
// HandoverState: open (waiting for the digits) -> checking (a check runs) -> taken (the digits
// matched and the keys were handed out) or closed (ended without handing out keys; the keys were
// wiped). Taken and closed are final. Every failure of a check closes it, so received keys never
// outlive a failed check; a hand-over whose digits did not match is never checked again.
//
// Filing never overwrites an item: an unreadable confirmed item leaves its recorder unfiled, and a
// recorder for which the person holds a pending key, or another confirmed key, is marked in
// conflict (no key is filed when a conflict mark does not reach the store).
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/signals.h"
#include "core/base/stop.h"
#include "core/handover/envelope.h"
#include "core/handover/relay_client.h"
#include "core/recorder_keys/setup_marks.h"

namespace velto::core::handover {

class HandoverState {
public:
    enum class Phase { Open, Checking, Taken, Closed };
    explicit HandoverState(UnwrappedHandover opened);

    const std::string& link_id() const { return link_id_; }
    const std::string& envelope() const { return envelope_; }
    const base::X25519Key& named_key() const { return named_key_; }
    Phase phase() const;

private:
    friend struct StateAccess;
    std::string link_id_;
    std::string envelope_;
    base::X25519Key named_key_{};
    mutable std::mutex mu_;
    std::vector<ReceivedEntry> entries_;
    Phase phase_ = Phase::Open;
};

enum class DigitsError { NotOpen, Mismatch, NotComputed };

// The ReceivedKeys lists, each ascending without duplicates.
struct ReceivedKeys {
    std::vector<std::string> filed;
    std::vector<std::string> same_key;
    std::vector<std::string> different_key;
    std::vector<std::string> not_filed;
    std::vector<std::string> in_conflict;
    std::map<std::string, std::string> fingerprint_starts;  // filed ID -> 4 hex digits
};
enum class FilingError { NotListed, NotCompared, ConflictNotMarked };

namespace receive {

// The request's reveal value, once the answer is known to be for this request (open, same link,
// the envelope names the request's key); NotOpen otherwise. The state does not change.
std::expected<Wiped<32>, DigitsError> match_request(HandoverState& state, const HandoverRequest& request);
// Closed unless taken; the keys are wiped.
void close_waiters(HandoverState& state);
// The recorder IDs the envelope carries (empty once taken or closed).
std::vector<std::string> queued_texts(const HandoverState& state);

// The first six ASCII digits of what the person typed, in order (fewer when there are fewer).
std::string typed_digits(std::string_view typed);
// Checks what the person typed against the digits of the hand-over; on a match the keys are handed
// out. Fewer than six digits never match.
std::expected<std::vector<ReceivedEntry>, DigitsError> check_digits(HandoverState& state, std::string_view typed,
                                                                    const HandoverRequest& request);

// The person's pending key for the recorder, when one reads.
std::optional<recorder_keys::OwnerKey> read_pending_key(recorder_keys::KeyStore& store, std::string_view person,
                                                        std::string_view recorder_id);
// The received entries against this PC's confirmed keys of the person that read (keys compared in
// constant time): the entries to file (no such key here) and the IDs whose key is the same or
// differs; the entries of the last two are dropped (their keys wiped). An ID that is no recorder
// ID, or one given twice, refuses all (NotCompared).
struct SortedKeys {
    std::vector<ReceivedEntry> to_file;
    std::vector<std::string> same_key;
    std::vector<std::string> different_key;
};
std::expected<SortedKeys, FilingError> sort_received_keys(
    const std::vector<recorder_keys::key_store::ListedKey>& listing, std::vector<ReceivedEntry> entries);
// Files the keys as the person's confirmed keys through the flows' key store.
std::expected<ReceivedKeys, FilingError> file_received_key(recorder_keys::ConflictMarks& marks,
                                                           std::vector<ReceivedEntry> entries, std::string_view person);
// Whether the filing stands for the recorder: filed or already held, and neither different,
// in conflict nor unfiled (IDs compared without ASCII case).
bool covers_recorder(const ReceivedKeys& keys, std::string_view recorder_id);
// 12 characters 0-9 A-F.
bool is_recorder_id(std::string_view text);

}  // namespace receive

// What the receive steps need of the relay (the flows make it over RelayClient).
class HandoverRelay {
public:
    virtual ~HandoverRelay() = default;
    virtual std::expected<RelayLink, RelayError> create_link(core::base::StopToken stop) = 0;
    virtual std::expected<std::variant<std::string, NothingYet>, RelayError> wait_set(std::string_view link_id,
                                                                                      int seconds,
                                                                                      core::base::StopToken stop) = 0;
    virtual std::expected<Stored, RelayError> reveal(std::string_view link_id, std::string_view value,
                                                     core::base::StopToken stop) = 0;
    virtual void delete_link(std::string_view link_id) = 0;
};

// The relay over the relay client.
class ClientHandoverRelay final : public HandoverRelay {
public:
    explicit ClientHandoverRelay(RelayClient client) : client_(std::move(client)) {}
    std::expected<RelayLink, RelayError> create_link(core::base::StopToken stop) override {
        return client_.create_link(stop);
    }
    std::expected<std::variant<std::string, NothingYet>, RelayError> wait_set(std::string_view link_id, int seconds,
                                                                              core::base::StopToken stop) override {
        return client_.wait_set(link_id, seconds, stop);
    }
    std::expected<Stored, RelayError> reveal(std::string_view link_id, std::string_view value,
                                             core::base::StopToken stop) override {
        return client_.reveal(link_id, value, stop);
    }
    void delete_link(std::string_view link_id) override { client_.delete_link(link_id); }

private:
    RelayClient client_;
};

// One running hand-over: its relay link, the request, and once the envelope came, its state.
struct HandoverRecord {
    std::string link_id;
    std::shared_ptr<HandoverRequest> request;
    std::shared_ptr<HandoverState> state;
};

// The receive session's slot: which step holds the hand-over. A record is owned by exactly one
// place at a time (the slot, or the step that took it out), and every path that takes one out ends
// its relay link once.
class ReceiveSession {
public:
    struct Empty {};
    struct Prepared {
        HandoverRecord record;
    };
    struct Waiting {
        std::shared_ptr<base::Watch<bool>> stop;
    };
    struct AwaitingDigits {
        HandoverRecord record;
    };
    struct Checking {};
    using Slot = std::variant<Empty, Prepared, Waiting, AwaitingDigits, Checking>;

    explicit ReceiveSession(std::shared_ptr<HandoverRelay> relay) : relay_(std::move(relay)) {}
    HandoverRelay& relay() const { return *relay_; }

    // Runs `work` on the slot under the slot's lock (never across a wait or a relay call).
    template <class Work>
    auto with_slot(Work&& work) {
        std::lock_guard lk(mu_);
        return work(slot_);
    }
    // The slot's state number (0 empty .. 4 checking).
    std::size_t state() const {
        std::lock_guard lk(mu_);
        return slot_.index();
    }

private:
    std::shared_ptr<HandoverRelay> relay_;
    mutable std::mutex mu_;
    Slot slot_;
};

namespace receive {

// Closes the record's state and deletes its relay link (the answer is not looked at).
void end_link(ReceiveSession& session, HandoverRecord record);
// Ends what the slot holds: a waiting step is told to stop (it ends its record itself); a prepared
// or waiting-for-digits record is taken out and its link ended; otherwise nothing.
void end_held(ReceiveSession& session);
// Ends the record's link, empties the slot and gives the outcome back unchanged.
template <class Outcome>
Outcome end_and_clear(ReceiveSession& session, HandoverRecord record, Outcome outcome) {
    end_link(session, std::move(record));
    session.with_slot([](ReceiveSession::Slot& slot) { slot = ReceiveSession::Empty{}; });
    return outcome;
}
// Blocks until the stop signal reads true; false when `stop` was asked to stop first or the
// signal's sender went without setting it.
bool wait_stop(base::Watch<bool>::Receiver receiver, core::base::StopToken stop = {});

}  // namespace receive
}  // namespace velto::core::handover
