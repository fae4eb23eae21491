/*
 * Turns a set-up stop, a pair of code and detail, into one fixed sentence, and strips long hex
 * runs from text bound for a log. For a stop, setup_failure_text first turns away codes past the
 * table, then fills the code's sentence through st_code_text or, for code 17, picks by detail. The
 * scrubber does not touch the tables: write_redacted runs redact_hex_runs and passes the result to
 * its writer. Nothing here keeps state between calls.
 */
#include "core/recorder/setup_texts.h"

#include <array>
#include <span>

#include <fmt/format.h>

namespace velto::core::recorder {
namespace {

// Indexed by the detail of a code 12 stop, so the order must match the numbers in the header:
// detail 4 is "Timeout".
constexpr std::array<std::string_view, 7> kClaimStateNames = {"New",     "Mine",    "Taken",      "Error",
                                                              "Timeout", "Offline", "UnknownWord"};
constexpr std::array<std::string_view, 5> kReservationStateNames = {"Held", "Refused", "Expired", "None", "Error"};

// The position is the code, so an entry put in the middle would shift the wording of the codes
// after it. Entries 12, 13, 15, 16 and 19 hold one {} that st_code_text fills; the others are
// returned as they stand, and braces there would be shown literally.
constexpr std::array<std::string_view, 21> kCodeTexts = {
    "a key already went out on this link: one key per link, nothing more sent",
    "this velto refused a key before (MCU&SK&ERR, or a WAIT on Connect), or the marks cannot be read: it needs a "
    "person, nothing made, nothing sent",
    "this velto is marked in conflict (or the marks cannot be read): nothing made, nothing sent",
    "the velto's address is not a public one that equals the full ID in its name: nothing made, nothing sent",
    "the key store cannot be read for this velto, or what it holds does not add up: nothing made, nothing sent",
    "this PC holds an old key item (filed before keys were kept per person, never read) under this velto's ID or "
    "under a name that is no ID: this velto may already have an owner key, so no new key is made and none is sent. "
    "Use the old key's owner, or hand the key over. Nothing made, nothing sent",
    "this PC already set up this velto (its key is confirmed): use Connect, nothing made",
    "this PC already holds a key for this velto (not one it made): use Connect, nothing made",
    "the claim-check answer is not for this velto's ID: nothing made, nothing sent",
    "the claim-check says \"mine\": this velto is already yours. A new key is never made for it by itself: with no "
    "key on this PC, get the key from your other device (hand-over); with one, use Connect. Nothing made, nothing "
    "sent",
    "the claim-check says \"mine\", and the key pending on this PC never got this velto's OK: it is not confirmed "
    "and not sent. Get the key from your other device (hand-over). Nothing made, nothing sent",
    "the claim-check says \"taken\": this velto belongs to someone else or is being set up elsewhere: nothing made, "
    "nothing sent",
    "the claim-check gave no usable answer ({}): nothing made, nothing sent, nothing retried by itself",
    "this PC holds no live setup reservation for this velto ({}): nothing made, nothing sent",
    "Windows does not show the velto as paired on this link: nothing sent",
    "the link's packet size is below the {}-byte key line: nothing sent",
    "the link has been up more than {} s: the key is not sent on this link. Press Set up again",
    "",  // code 17: by its detail
    "this is not a take-over the person said yes to for exactly this velto (the yes is missing, or the server no "
    "longer says the velto is on another account): nothing made, nothing sent. Press Set up again",
    "the server's answer is older than {} s: the key is not sent on it. Nothing made, nothing sent. Press Set up again",
    "the server does not offer erasing this velto for use on this PC (it is not this account's velto with the erase "
    "allowed right now): nothing made, nothing sent",
};

// The position is the detail of a code 17 stop. The empty entries keep the later ones in place;
// each needs its own case in setup_failure_text, or the person would get an empty sentence.
constexpr std::string_view kStopDetailTexts[] = {
    "taking a velto over is not available here (no server is set): nothing made, nothing sent",
    "nobody is signed in: nothing made, nothing sent",
    "the account changed since the velto was picked: nothing made, nothing sent",
    "the velto's name does not end in the 10 characters of its ID: nothing made, nothing sent",
    "more than one velto in the scan carries this ID ending: nothing made, nothing sent",
    "",  // 5: the text of code 2
    "",  // 6: the text of code 1
    "",  // 7: the text of code 4
    "this PC holds more than one key for this velto: a person must look at it. Nothing made, nothing sent",
    "another person on this PC has a key waiting for this velto: nothing made, nothing sent",
    "the claim-check gave no clear answer: nothing made, nothing sent, nothing retried by itself",
    "",  // 11: the text of code 11
    "the server calls this velto new, yet this PC holds a confirmed key for it: use Connect, nothing made, nothing "
    "sent",
};

// A detail past the names still gives something readable: 9 with the seven claim states becomes
// "state 9".
std::string st_state_name(std::uint8_t detail, std::span<const std::string_view> names) {
    if (detail < names.size()) return std::string(names[detail]);
    return fmt::format("state {}", detail);
}

// The caller must make sure that code lies inside kCodeTexts, because the default branch indexes
// without a check.
std::string st_code_text(std::uint8_t code, std::uint8_t detail) {
    switch (code) {
        case 12: return fmt::format(fmt::runtime(kCodeTexts[12]), st_state_name(detail, kClaimStateNames));
        case 13: return fmt::format(fmt::runtime(kCodeTexts[13]), st_state_name(detail, kReservationStateNames));
        // The key line is 39 bytes: the 7 of "APP&SK&" and the 32 hex digits that
        // wire::key_command appends. The numbers in these cases only fill the wording; no limit is
        // tested here.
        case 15: return fmt::format(fmt::runtime(kCodeTexts[15]), 39);
        case 16: return fmt::format(fmt::runtime(kCodeTexts[16]), 15);
        case 19: return fmt::format(fmt::runtime(kCodeTexts[19]), 60);
        default: return std::string(kCodeTexts[code]);
    }
}

bool st_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// A default SetupFailure does not mean success: {0, 0} gives the sentence about a key already
// sent. {12, 4} ends up with "(Timeout)" in its text, and {17, 9} takes entry 9 of
// kStopDetailTexts.
std::string setup_failure_text(SetupFailure failure) {
    if (failure.code >= kCodeTexts.size())
        return fmt::format("the set-up stopped (code {}): nothing made, nothing sent", failure.code);
    if (failure.code != 17) return st_code_text(failure.code, failure.detail);
    switch (failure.detail) {
        // These four details share their sentence with a code, so {17, 7} reads like code 4.
        // Detail 0 is a filler, as none of the four sentences has a placeholder.
        case 5: return st_code_text(2, 0);
        case 6: return st_code_text(1, 0);
        case 7: return st_code_text(4, 0);
        case 11: return st_code_text(11, 0);
        default:
            if (failure.detail < std::size(kStopDetailTexts)) return std::string(kStopDetailTexts[failure.detail]);
            return fmt::format("the set-up stopped (detail {}): nothing made, nothing sent", failure.detail);
    }
}

// Letters a to f in ordinary words count as digits too, so "face" is a run of 4 and is put back
// unchanged. A run of 31 stays, while 32 and 64 digits alike become one marker.
std::string redact_hex_runs(std::string_view text) {
    std::string out;
    // The marker's 7 characters stand in for at least 32, so the result never outgrows the input.
    out.reserve(text.size());
    std::size_t run_start = 0;
    std::size_t run = 0;
    auto close_run = [&] {
        if (run >= 32)
            out += "<32hex>";
        else
            out.append(text.substr(run_start, run));
        run = 0;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (st_hex_digit(text[i])) {
            if (run == 0) run_start = i;
            ++run;
            continue;
        }
        close_run();
        out.push_back(text[i]);
    }
    // A run that reaches the end of the text has no later character to close it; without this call
    // its digits would be missing from the result.
    close_run();
    return out;
}

// The redacted string is a temporary that lives until the writer returns, so a writer that keeps
// the line must copy it.
bool write_redacted(const std::function<bool(std::string_view)>& writer, std::string_view text) {
    return writer(redact_hex_runs(text));
}

}  // namespace velto::core::recorder
