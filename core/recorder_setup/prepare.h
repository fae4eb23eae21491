#pragma once
// The first half of setting up a recorder from this PC: before anything is made or sent to the
// recorder, check everything this PC can check by itself and with the set-up service, and end
// with a prepared set-up that waits for the person to type the recorder's ID ending, or with the
// sentence why nothing happens. Three kinds are prepared: a new recorder (the service gives a
// set-up reservation first), a take-over the service offers this account, and "Erase and use
// here" of the account's own recorder whose key this PC does not hold.
//
// The caller's course: `prepare`; show the ID ending; `accept_typed` with what the person typed;
// `finish` (finish.h). A prepared set-up that is abandoned goes to `cancel`, which gives a held
// reservation back. No key is made here; the one exception is a lost confirm (the service says
// "mine" of a recorder that accepted this PC's pending key), which is confirmed again at once.
//
// Blocks its caller (the Bluetooth check, the service's calls). The decisions are pure.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/recorder/connect.h"
#include "core/recorder_setup/context.h"

namespace velto::core::recorder_setup {

inline constexpr std::string_view kTakeoverHoldsNoReservation = "a take-over holds no reservation";

struct PreparedSetup {
    std::string person;
    std::string address;      // the picked entry's address text
    std::string recorder_id;  // that address upper-cased
    std::string ending;       // the 10 characters the person must type
    std::string install_id;
    ClaimAnswer claim;
    // A new recorder: Reserved with the instant taken before it was asked; a take-over and an
    // erase: Refused with kTakeoverHoldsNoReservation.
    ReservationOutcome reservation;
    std::shared_ptr<SetupCalls> calls;
    bool takeover = false;
    bool erase = false;
    // When the claim-check's answer arrived (on the context's clock).
    base::Clock::steady_time answer_at{};
    // A take-over's or an erase's yes, added once the person typed the ending.
    std::optional<TypedYes> typed_yes;
};

using Prepared = std::expected<PreparedSetup, SetupResult>;

Prepared prepare(SetupContext& context, const recorder::PickedRecorder& picked,
                 const std::vector<recorder::ScannedRecorder>& scan, bool erase);

enum class GiveBack : std::uint8_t { GivenBack, NotGivenBack, Kept, NoReservation };
// The person left before the typed confirm: the set-up is consumed and its reservation given back.
GiveBack cancel(SetupContext& context, PreparedSetup prepared);
// Gives a held reservation back unless a key of the person was stored meanwhile.
GiveBack give_back_reservation(SetupContext& context, const PreparedSetup& prepared);

// The typed text, white space trimmed from both ends, is the ID ending (ASCII letter case ignored).
bool typed_id_matches(const PreparedSetup& prepared, std::string_view typed);
// As typed_id_matches; on a match a take-over or an erase also keeps the person's yes.
bool accept_typed(PreparedSetup& prepared, std::string_view typed);

// The install id of `setup.install` (16 to 64 letters, digits, "-", "_"); made, filed and read
// back when there is none, all under the handle's lock. None when it cannot be read or made, or the
// item holds something else (which is never replaced).
inline constexpr std::string_view kInstallItem = "setup.install";
bool is_install_id(std::string_view text);
std::optional<std::string> install_id(const recorder_keys::KeyStoreHandle& keys,
                                      const std::function<std::optional<std::string>()>& maker);

// 10 characters 0-9, A-F.
bool is_id_ending(std::string_view text);

struct DecisionInput {
    bool signed_in = false;
    bool same_person = false;
    std::optional<std::string> ending;
    bool ambiguous = false;
    bool in_conflict = false;
    int key_class = 0;
    bool refused = false;
    int claim_group = 3;  // 0 New, 1 Mine, 2 Taken, 3 no usable answer
    bool takeover_offered = false;
    std::optional<TypedYes> typed_yes;
};
DecisionInput decision_input(const SendCheck& check, const SetupFacts& facts);
Verdict setup_decision(const DecisionInput& input);
// Before a take-over's or an erase's key goes out: a failure, or 21/22 to go.
Verdict send_decision(const SendCheck& check, const SetupFacts& facts);

}  // namespace velto::core::recorder_setup
