#pragma once
// The giving PC's side of a hand-over. The person brings the receiving PC's code here; reading it
// prepares a give (which recorders' keys this PC may give for the signed-in person); sending seals
// the chosen keys for the code's receiver, stores the envelope on the relay link the code names,
// waits for the receiver's reveal, checks it against the code's commitment and gives the six
// digits to show. The person types them on the receiving PC, which files the keys only then.
//
// A give seals the key for whatever receiver a pasted code names: the guards are the person's yes
// on the code's ending (shown before the give) and the digits typed on the other PC.
//
// Waits run on the clock and end at once when the give is cancelled; the blocking relay calls are
// given up through their stop token. Nothing is logged here.
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "core/handover/code.h"
#include "core/handover/relay_client.h"
#include "core/recorder_keys/key_store.h"
#include "core/recorder_keys/setup_marks.h"

namespace velto::core::handover {

// What the giving side needs of the relay (the flows make it over RelayClient).
class GiveRelay {
public:
    virtual ~GiveRelay() = default;
    virtual std::expected<Stored, RelayError> set(std::string_view link_id, std::string_view envelope,
                                                  core::base::StopToken stop) = 0;
    virtual std::expected<std::variant<std::string, NothingYet>, RelayError> wait_reveal(
        std::string_view link_id, int seconds, core::base::StopToken stop) = 0;
    virtual void delete_link(std::string_view link_id) = 0;
};

class ClientGiveRelay final : public GiveRelay {
public:
    explicit ClientGiveRelay(RelayClient client) : client_(std::move(client)) {}
    std::expected<Stored, RelayError> set(std::string_view link_id, std::string_view envelope,
                                          core::base::StopToken stop) override {
        return client_.set(link_id, envelope, stop);
    }
    std::expected<std::variant<std::string, NothingYet>, RelayError> wait_reveal(std::string_view link_id, int seconds,
                                                                                 core::base::StopToken stop) override {
        return client_.wait_reveal(link_id, seconds, stop);
    }
    void delete_link(std::string_view link_id) override { client_.delete_link(link_id); }

private:
    RelayClient client_;
};

enum class GiveError {
    SignedOut = 0,
    BadCode = 1,
    NothingPrepared = 2,
    OtherPerson = 3,
    NotConfirmed = 4,
    ChoiceOutOfRange = 5,
    NoKey = 6,
    PendingKey = 7,
    OldItem = 8,
    NotListed = 9,
    LinkUsed = 10,
    RelayDisabled = 11,
    RelayRefused = 12,
    NotStored = 13,
    NoReveal = 14,
    RevealMismatch = 15,
    CancelledBeforeSending = 16,
    CancelledAfterSending = 17,
    Failed = 18,
};
// The word the interface shows: "signedOut", "badCode", "nothingSent", "notGivable", "used", "failed".
std::string_view answer_code(GiveError error);
// Reading a code fails with the same kinds.
using GiveReadError = GiveError;

// A code read for a person, waiting for the give.
struct PreparedGive {
    code::HandoverCode code;
    std::string person;
};

// The code's ending and the recorders whose keys may be given, ascending.
struct GiveRead {
    std::string code_ending;
    std::vector<std::string> recorder_ids;
};

class GiveState {
public:
    GiveState(std::shared_ptr<GiveRelay> relay, std::shared_ptr<recorder_keys::ConflictMarks> marks,
              base::Clock& clock = base::system_clock());

    GiveRelay& relay() const { return *relay_; }
    recorder_keys::ConflictMarks& marks() const { return *marks_; }
    base::Clock& clock() const { return clock_; }

    std::chrono::milliseconds retry_pause{2000};
    std::chrono::milliseconds reveal_limit{600'000};

private:
    friend struct GiveAccess;
    std::shared_ptr<GiveRelay> relay_;
    std::shared_ptr<recorder_keys::ConflictMarks> marks_;
    base::Clock& clock_;
    std::mutex used_mu_;
    std::set<std::string> used_links_;
    std::mutex slot_mu_;
    std::optional<PreparedGive> slot_;
    std::mutex cancel_mu_;
    core::base::StopSource cancel_;
};

// The process's give state is this PC's give session.
using GiveSession = GiveState;

namespace give {

// A give state with an empty slot, no used links, nothing cancelled, a 2 s retry pause and a
// 600 s reveal limit.
std::shared_ptr<GiveSession> new_session(std::shared_ptr<GiveRelay> relay,
                                         std::shared_ptr<recorder_keys::ConflictMarks> marks,
                                         base::Clock& clock = base::system_clock());

// Forgets the prepared give, then reads the code for the person: its ending and the givable IDs.
std::expected<GiveRead, GiveReadError> read_for_give(GiveState& state, std::string_view code_text,
                                                     std::optional<std::string_view> person);
// The recorders whose keys this PC may give for the person: a confirmed key that reads, no pending
// key, no old item, not in conflict.
std::expected<std::vector<std::string>, GiveReadError> givable_ids(GiveState& state,
                                                                   std::optional<std::string_view> person);
// Givable (none), or NoKey, PendingKey, OldItem.
std::optional<GiveError> givable_state(const std::vector<recorder_keys::key_store::ListedKey>& listing,
                                       std::string_view recorder_id);
inline constexpr auto& key_state_for_give = givable_state;
// As givable_state, where a pending item that holds the confirmed item's own key (the state a
// set-up on this PC leaves) does not count as pending.
std::optional<GiveError> settled_key_state(recorder_keys::KeyStore& store, std::string_view person,
                                           const std::vector<recorder_keys::key_store::ListedKey>& listing,
                                           std::string_view recorder_id);
// Gives the chosen recorders' keys on the prepared code: the six digits to show, or why not.
std::expected<std::string, GiveError> give_keys(GiveState& state, const std::vector<std::string>& recorder_ids,
                                                std::string_view person, bool confirmed,
                                                platform::RandomSource& random = platform::system_random());
// Stops a running give (it closes its own link) and drops a prepared one, closing its link.
void cancel(GiveState& state);
// Empties the slot of a prepared give without closing its link or stopping a running give: a new
// code read after it may be the right form of the same link, or another device's, and the earlier
// code's receiving device keeps its link.
void drop_prepared(GiveState& state);
// Whether the code is the one this state prepared (every byte of it, not only its link), or names
// a link a give went out on: reading that code again must change nothing.
bool holds_code(GiveState& state, std::string_view code_text);

}  // namespace give
}  // namespace velto::core::handover
