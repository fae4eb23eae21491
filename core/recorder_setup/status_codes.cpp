/*
 * Sorts the closing sentence of a set-up run or a connect step into one `LinkOutcome` by looking
 * for fixed phrases in it. Each refusal function settles the end's kind first and walks its own
 * ordered table only for a Stopped end, with CouldNotConnect when no row holds. `link_status_code`
 * builds on the connect result and turns it into a retry decision, with extra phrase tests where
 * the outcome alone is too coarse. The tables are constants and nothing is stored between calls,
 * so the only order that matters is that of the rows and tests.
 */
#include "core/recorder_setup/status_codes.h"

#include <array>
#include <utility>

namespace velto::core::recorder_setup {

namespace {

using O = LinkOutcome;

struct PhraseRow {
    std::string_view phrase;
    LinkOutcome outcome;
    // Ties the row to the closing words: the same phrase in mid-sentence, or with anything after
    // it, does not count.
    bool at_end = false;  // the text must end with the phrase
};

bool row_holds(std::string_view text, const PhraseRow& row) {
    return row.at_end ? text.ends_with(row.phrase) : text_has_phrase(text, row.phrase);
}

// Tested from the top; the first row that holds decides. Row 28 ("no live setup reservation")
// looks further and is handled where the walk meets it.
constexpr std::string_view kNoReservation = "no live setup reservation";
// Specific causes stand above general ones. A text with "the velto refused the key" that ends in
// "Nothing was made or sent." gives KeyRefused, because row 2 is met before row 4; swapped, it
// would read as Bluetooth. Keep the array size equal to the number of rows: a spare row would have
// an empty phrase, which every text contains, and outcome 0, so unmatched texts would become
// SignedOut.
constexpr std::array<PhraseRow, 32> kSetupRows{{
    {"To free it, hold its button for 5 seconds until the light breathes white, then try again.", O::HoldButton},
    {"the velto refused the key", O::KeyRefused},
    {"refused a key before", O::KeyRefused},
    {"Nothing was made or sent.", O::Bluetooth, true},
    {"Windows holds a pairing the velto no longer accepts", O::StalePairing},
    {"nobody is signed in", O::SignedOut},
    {"the account changed since", O::SignedOut},
    {"signed-in person changed", O::SignedOut},
    {"person signed out or changed", O::SignedOut},
    {"the claim-check says \"mine\"", O::Handover},
    {"holds an old key item", O::Handover},
    {"does not offer erasing this velto", O::Handover},
    {"another person on this PC has a key waiting", O::OtherAccountKey},
    {"more than one key for this velto", O::TwoKeys},
    {"the server records a newer key for this velto than this PC's", O::KeyReplaced},
    {"marked in conflict", O::NeedsHelp},
    {"use Connect, nothing made", O::NeedsHelp},
    {"the key store cannot be read", O::KeysUnreadable},
    {"does not read back as pending", O::KeysUnreadable},
    {"this install's id could not be read", O::KeysUnreadable},
    {"the claim-check says \"taken\"", O::OtherAccount},
    {"the claim-check answer is not for this velto's ID", O::Unreachable},
    {"the claim-check gave no usable answer", O::Unreachable},
    {"the claim-check gave no clear answer", O::Unreachable},
    {"but the server did not", O::Unreachable},
    {"not a take-over the person said yes to", O::Unreachable},
    {"no test server is set", O::Unreachable},
    {kNoReservation, O::Unreachable},
    {"isn't available yet", O::SetUpOnPhone},
    {"is not available here", O::SetUpOnPhone},
    {"is not a public one that equals the full ID", O::SetUpOnPhone},
    {"does not end in the 10 characters", O::SetUpOnPhone},
}};

// Separate from the set-up table because the same phrase can mean something else here: "no test
// server is set" agrees in both, but "marked in conflict" needs its "is " here, and a claim-check
// of "new" has a row only here. The leading space in " Nothing was sent." requires something
// before that sentence. The broad "cannot be read" stands last so that narrower rows win.
constexpr std::array<PhraseRow, 23> kConnectRows{{
    {"already connected", O::Connected},
    {"the velto refused the key", O::KeyRefused},
    {"refused this key before", O::KeyRefused},
    {" Nothing was sent.", O::Bluetooth, true},
    {"Windows holds a pairing the velto no longer accepts", O::StalePairing},
    {"nobody is signed in", O::SignedOut},
    {"signed-in person changed", O::SignedOut},
    {"the claim-check says \"new\"", O::SetUpOnPhone},
    {"the claim-check says \"taken\"", O::OtherAccount},
    {"this account's key for this velto was replaced on another device", O::KeyReplaced},
    {"the claim-check gave no usable answer", O::Unreachable},
    {"no test server is set", O::Unreachable},
    {"another person on it set up", O::OtherAccountKey},
    {"more than one key that fits", O::TwoKeys},
    {"is marked in conflict", O::NeedsHelp},
    {"no 10-character velto ID", O::NeedsHelp},
    {"is not the ID in the velto's name", O::NeedsHelp},
    {"from the name alone", O::NeedsHelp},
    {"belongs to no person", O::NeedsHelp},
    {"holds a pending key", O::NeedsHelp},
    {"holds no key for velto", O::NeedsHelp},
    {"could not be listed", O::KeysUnreadable},
    {"cannot be read", O::KeysUnreadable},
}};

}  // namespace

std::string_view code_word(LinkOutcome outcome) {
    // Indexed by the enum's number, so the words must stay in enum order: Bluetooth is 13 and
    // picks the fourteenth word. The views point at literals and stay valid for the whole run,
    // which lets a verdict carry one without owning it.
    static constexpr std::array<std::string_view, 18> kWords{
        "signedOut",      "unreachable", "couldNotConnect", "needsHelp",    "otherAccountKey", "twoKeys",
        "keysUnreadable", "keyRefused",  "holdButton",      "keyReplaced",  "stalePairing",    "connected",
        "card",           "bluetooth",   "otherAccount",    "setUpOnPhone", "handover",        "failed"};
    const auto i = static_cast<std::size_t>(outcome);
    // A number outside the enum, reachable only through a cast, gets a plain failure word instead
    // of a read past the array.
    return i < kWords.size() ? kWords[i] : "couldNotConnect";
}

// Depends on the failure reasons filling 0 to StalePairing (10) without a gap; an enumerator
// inserted among them moves this limit.
bool is_failure_reason(LinkOutcome outcome) { return static_cast<std::uint8_t>(outcome) <= 10; }

bool text_has_phrase(std::string_view text, std::string_view phrase) {
    return text.find(phrase) != std::string_view::npos;
}

LinkOutcome setup_refusal_reason(const SetupEnd& end) {
    if (end.kind == SetupEnd::Kind::Done) return O::Card;
    // A failed test is NeedsHelp whatever its text says; the table is not consulted.
    if (end.kind != SetupEnd::Kind::Stopped) return O::NeedsHelp;
    for (const auto& row : kSetupRows) {
        if (!row_holds(end.text, row)) continue;
        // This phrase alone does not settle the outcome: "(Refused)" gives SetUpOnPhone,
        // "(Expired)" gives CouldNotConnect, and with neither the row's own Unreachable stands.
        // Rows above have already had their turn, so a text that also holds one of their phrases
        // never gets here.
        if (row.phrase == kNoReservation) {
            if (text_has_phrase(end.text, "(Refused)")) return O::SetUpOnPhone;
            if (text_has_phrase(end.text, "(Expired)")) return O::CouldNotConnect;
        }
        return row.outcome;
    }
    return O::CouldNotConnect;
}

LinkOutcome connect_refusal_reason(const ConnectEnd& end) {
    if (end.kind == ConnectEnd::Kind::Connected) return O::Connected;
    // NoText has no sentence to search, so it becomes NeedsHelp, which `link_status_code` turns
    // into a Stop.
    if (end.kind != ConnectEnd::Kind::Stopped) return O::NeedsHelp;
    for (const auto& row : kConnectRows)
        if (row_holds(end.text, row)) return row.outcome;
    return O::CouldNotConnect;
}

bool is_fresh_pairing_setup_notice(const SetupEnd& end) {
    // Tested apart from the outcome table, so the caller can tell a repeatable stop from others.
    // The kind must be Stopped; the same words in a failed test do not count.
    return end.kind == SetupEnd::Kind::Stopped &&
           (text_has_phrase(end.text, "Windows paired with the velto on this link, which is never used") ||
            text_has_phrase(end.text, "the key is not sent on this link. Press Set up again"));
}

// Neither phrase contains a connect row's phrase, so such a notice normally comes out as
// CouldNotConnect, and `link_status_code` asks here to tell it from the rest.
bool is_fresh_pairing_connect_notice(const ConnectEnd& end) {
    return end.kind == ConnectEnd::Kind::Stopped &&
           (text_has_phrase(end.text, "Windows paired with the velto. Press Connect again") ||
            text_has_phrase(end.text, "so the key was not sent. Press Connect again."));
}

ReconnectVerdict link_status_code(const ConnectEnd& end, bool sending_began) {
    using K = ReconnectVerdict::Kind;
    // Comes before the table because no row knows this phrase: the text would fall to
    // CouldNotConnect, and with `sending_began` set it could end the reconnect instead of trying
    // soon.
    if (end.kind == ConnectEnd::Kind::Stopped && text_has_phrase(end.text, "another step is still running"))
        return {K::TrySoon, {}};
    const LinkOutcome outcome = connect_refusal_reason(end);
    switch (outcome) {
        // Also reached by a Stopped end whose text says "already connected".
        case O::Connected: return {K::Connected, {}};
        case O::Bluetooth: return {K::TrySoon, {}};
        case O::Unreachable: return {K::TryLater, {}};
        // The only outcome for which `sending_began` matters. The two phrase tests come first, so
        // a fresh-pairing notice or an ambiguous scan gives TryLater even after sending began.
        case O::CouldNotConnect:
            if (is_fresh_pairing_connect_notice(end)) return {K::TryLater, {}};
            if (text_has_phrase(end.text, "more than one velto in the scan carries the ID tail"))
                return {K::TryLater, {}};
            // An unexplained stop after sending began ends the automatic attempts, since the key
            // may have gone out. For example, an unknown text gives Stop with `sending_began` true
            // and TryLater with it false; one containing "is below the" gives TryLater both ways.
            if (sending_began && !text_has_phrase(end.text, "is below the")) return {K::Stop, "keyLineMayHaveGone"};
            return {K::TryLater, {}};
        // Everything else, such as KeyRefused or SignedOut, stops the reconnect and hands on its
        // word. A new outcome lands here too unless it gets its own case.
        default: return {K::Stop, code_word(outcome)};
    }
}

}  // namespace velto::core::recorder_setup
