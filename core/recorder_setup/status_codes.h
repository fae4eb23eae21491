#pragma once
// The short codes that say how a set-up run or a connect step ended and what the person can do
// next. The runs end with sentences written for a person; the interface, the connect flow and the
// automatic reconnect never parse those, they take the code these tables sort them into. The
// phrases are part of the sentences' contract: a sentence that keeps its phrase keeps its code,
// and a changed sentence fails the table test that runs every one of them through here.
//
// Pure functions: no state, no I/O, no lock.
#include <cstdint>
#include <string>
#include <string_view>

namespace velto::core::recorder_setup {

enum class LinkOutcome : std::uint8_t {
    SignedOut = 0,
    Unreachable = 1,
    CouldNotConnect = 2,
    NeedsHelp = 3,
    OtherAccountKey = 4,
    TwoKeys = 5,
    KeysUnreadable = 6,
    KeyRefused = 7,
    HoldButton = 8,
    KeyReplaced = 9,
    StalePairing = 10,
    Connected = 11,
    Card = 12,
    Bluetooth = 13,
    OtherAccount = 14,
    SetUpOnPhone = 15,
    Handover = 16,
    // The screen "failed" without a failure word: no step ends with it today; the page shows its
    // screen for anything else.
    Failed = 17,
};
// The word the interface, the flow's log and the reconnect use: "signedOut", "card", ...
std::string_view code_word(LinkOutcome outcome);
// Values 0 to 10: the screen "failed" with this word as its failure.
bool is_failure_reason(LinkOutcome outcome);

// How a set-up run ended: done, stopped with its sentence, or a test that failed with its text.
struct SetupEnd {
    enum class Kind { Done, Stopped, TestFailed };
    Kind kind = Kind::Done;
    std::string text;
};
// How a connect step ended: connected, stopped with its sentence, or a failure without one.
struct ConnectEnd {
    enum class Kind { Connected, Stopped, NoText };
    Kind kind = Kind::Connected;
    std::string text;
};

// A contiguous substring, byte for byte.
bool text_has_phrase(std::string_view text, std::string_view phrase);

LinkOutcome setup_refusal_reason(const SetupEnd& end);
LinkOutcome connect_refusal_reason(const ConnectEnd& end);
// The stops that ask for the button again because the key did not go out on this link (Windows
// had just paired on it, or the link had been up too long): the caller may repeat the step.
bool is_fresh_pairing_setup_notice(const SetupEnd& end);
bool is_fresh_pairing_connect_notice(const ConnectEnd& end);

// What the automatic reconnect does after an attempt. `sending_began`: the step reported a line
// beginning with "sending " (the key command went out) during the attempt.
struct ReconnectVerdict {
    enum class Kind { Connected = 0, TrySoon = 1, TryLater = 2, Stop = 3 };
    Kind kind = Kind::TryLater;
    std::string_view code;  // Stop: a code word, or "keyLineMayHaveGone"
    bool operator==(const ReconnectVerdict&) const = default;
};
ReconnectVerdict link_status_code(const ConnectEnd& end, bool sending_began);

}  // namespace velto::core::recorder_setup
