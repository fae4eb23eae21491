#pragma once
// What the three halves of setting up a new recorder share: the context the connection flow hands
// to the preparation, the key send and the confirm; the state of a set-up reservation; the facts
// the send decisions read and the verdict they give; and the outcome each half ends with.
//
// The step log: every line goes through the hex-run redaction, so that no key (nor any other run
// of 32 or more hex digits) is ever shown; a stop is written "STOP: " and its text, a failed test
// "!!! " and its text in upper case. The decisions here are pure.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/runtime.h"
#include "core/recorder/link.h"
#include "core/recorder/session.h"
#include "core/recorder_keys/key_marks.h"
#include "core/recorder_keys/key_situation.h"
#include "core/recorder_keys/setup_marks.h"
#include "core/recorder_setup/setup_server.h"
#include "core/recorder_setup/status_codes.h"
#include "platform/bluetooth.h"
#include "platform/random.h"

namespace velto::core::recorder_setup {

// Done, Stopped with its sentence, or TestFailed with its text: one record with the status codes.
using SetupOutcome = SetupEnd;

// A half's end with the mark (4 lower-case hex digits) of the key it worked with, when there was one.
struct SetupResult {
    SetupOutcome outcome;
    std::optional<std::string> mark;
};

// The numbers are the detail of set-up failure 13; the names are its words.
enum class ReservationState : std::uint8_t { Held = 0, Refused = 1, Expired = 2, None = 3, Error = 4 };
std::string_view reservation_state_name(ReservationState state);

// A reservation counts as held only with at least this much of its lifetime left.
inline constexpr std::chrono::seconds kReservationMargin{180};
// Held when it was reserved and its lifetime, counted from the instant taken before it was asked,
// leaves at least 180 s at `now`; Expired when less; Refused and Error for the other answers.
ReservationState reservation_state(const ReservationOutcome& reservation, base::Clock::steady_time now);

inline constexpr std::uint64_t kKeyLineBytes = 39;
inline constexpr std::chrono::seconds kKeyWindow{15};
inline constexpr std::chrono::seconds kAnswerAgeLimit{60};

// The facts the send decisions read. Before a link exists the link fields are neutral.
struct SendCheck {
    std::chrono::nanoseconds link_up_for{0};
    std::uint64_t payload_size = kKeyLineBytes;
    bool paired = true;
    bool key_sent_on_link = false;
    bool name_matches = false;
    bool answer_for_this_id = false;
    bool refused_before = false;
    bool in_conflict = false;
    ReservationState reservation = ReservationState::None;
    ClaimState claim_state = ClaimState::Error;
    recorder_keys::KeySituation::Kind situation = recorder_keys::KeySituation::Kind::None;
};

// The person's typed yes: the ID ending typed and what it says yes to.
struct TypedYes {
    enum class Kind : std::uint8_t { SetUp = 0, Takeover = 1, Erase = 2 };
    std::string ending;
    Kind kind = Kind::SetUp;
};

// What a take-over's and an "Erase and use here"'s decisions read beside the send check.
struct SetupFacts {
    std::optional<TypedYes> typed_yes;
    std::optional<std::string> name_ending;
    std::chrono::nanoseconds answer_age{0};
    bool ending_ambiguous = false;
    bool signed_in = false;
    bool same_person = false;
    bool takeover_offered = false;
    bool erase_offered = false;
};

// Codes 0 to 20 are the set-up failures (sub: the detail); 21 sends the pending key, 22 makes one first.
struct Verdict {
    std::uint8_t code = 0;
    std::uint8_t sub = 0;
    bool operator==(const Verdict&) const = default;
};
inline constexpr std::uint8_t kSendPendingKey = 21;
inline constexpr std::uint8_t kMakeKeyFirst = 22;
inline constexpr bool is_refusal(Verdict v) { return v.code <= 20; }

// 0 no key of this person, 1 this person's pending key, 2 this person's confirmed key, 3 the
// store does not add up, 5 another person's pending key.
int key_class(recorder_keys::KeySituation::Kind kind);

// Given by the caller for the whole of one step; the preparation, the send and the confirm share it.
struct SetupContext {
    explicit SetupContext(recorder_keys::KeyStoreHandle handle) : keys(std::move(handle)) {}

    // The signed-in person when the recorder was picked (a person tag).
    std::optional<std::string> person;
    recorder_keys::KeyStoreHandle keys;
    // The person signed in now.
    std::function<std::optional<std::string>()> signed_in_person;
    recorder_keys::RefusalMarks* refusals = nullptr;
    recorder_keys::ConflictMarks* conflicts = nullptr;
    std::shared_ptr<recorder_keys::KeyNotes> notes;
    std::function<platform::BluetoothReport()> bluetooth;
    // Makes an install id for this PC; none when no random bytes can be had.
    std::function<std::optional<std::string>()> make_install_id = [] { return new_install_id(); };
    std::shared_ptr<recorder::LinkMaker> links;
    recorder::StepReporter reporter;
    // None: a test build without a server.
    std::shared_ptr<SetupCalls> calls;
    base::Clock* clock = &base::system_clock();
    // Where new owner keys come from.
    platform::RandomSource* random = &platform::system_random();

    std::optional<std::string> person_now() const { return signed_in_person ? signed_in_person() : std::nullopt; }
};

// One line of the step log, redacted.
void log_line(const SetupContext& context, std::string_view line);
// Writes "STOP: " and the text; the outcome Stopped.
SetupOutcome stop(const SetupContext& context, std::string text);
// Writes "!!! " and the text upper-cased (ASCII letters only); the outcome keeps the text as given.
SetupOutcome test_failed(const SetupContext& context, std::string text);
SetupOutcome done();

}  // namespace velto::core::recorder_setup
