#pragma once
// Recognising calls among the programs that use the microphone, and the offer link.
//
// Windows lists every program that holds the microphone (platform/microphone_consent.h). The known
// call applications among them are keyed by name (`app_key`) and looked up in the call-app table;
// the tracker follows them from poll to poll and picks at most one per poll for an offer to take
// notes, never the same call twice: a call is offered on the second poll that sees the same use of
// the microphone (a browser only once it has been on the microphone for 30 s as well), never when it
// was on the microphone before tracking began, and never once a recording ran during it. An offered
// application that lets go of the microphone and takes it again within 15 s is the same call.
//
// The offer's button opens "com.velto.dictation://offer-meeting/<token>"; `parse_offer_link` reads
// such a link and `offer_accepted` decides whether it answers the offer shown last.
//
// Pure: no clock of its own (callers pass their monotonic instants), no locks, no input or output.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/microphone_consent.h"

namespace velto::core::call_offer {

using Instant = std::chrono::steady_clock::time_point;
using MicUse = platform::MicrophoneUse;

inline constexpr std::string_view kOfferLinkPrefix = "com.velto.dictation://offer-meeting";
inline constexpr std::size_t kTokenBytes = 16;
// How long a browser must have been on the microphone before it is offered.
inline constexpr std::chrono::seconds kBrowserWait{30};
// How long an offered application may be away from the microphone and still be the same call.
inline constexpr std::chrono::seconds kComeBackGrace{15};
// How long the offer shown last can be accepted.
inline constexpr std::chrono::seconds kOfferLifetime{14'400};

// One row of the call-app table.
struct CallAppRow {
    std::string_view key;
    std::string_view display_name;
    bool browser = false;
};
// The 22 known call applications.
std::span<const CallAppRow> call_app_table();

// The key of a consent-store entry: lower-cased (ASCII), then the file name after the last '#' of a
// desktop program's path, else the package name before the first '_'.
std::string app_key(std::string_view entry_name);
// The table's row for a key; none for an unknown one.
const CallAppRow* call_app_row(std::string_view key);

// A known call application on the microphone in this poll.
struct CallCandidate {
    std::string name;  // the entry's name in ASCII lower case
    std::uint64_t use_started = 0;
    std::string_view display_name;
    bool operator==(const CallCandidate&) const = default;
};

// The known call applications among the entries, in entry order, skipping this program's own
// entry (compared without regard to ASCII case).
std::vector<CallCandidate> app_display_name(std::span<const MicUse> entries, std::optional<std::string_view> own);

// One tracked call application.
struct CallApp {
    std::string name;
    Instant first_seen;
    std::optional<Instant> gone_since;
    std::uint64_t use_started = 0;
    std::uint32_t polls = 0;  // saturating
    bool offered = false;
    bool in_call_at_start = false;
    bool operator==(const CallApp&) const = default;
};

struct CallAppTracker {
    std::vector<CallApp> apps;  // in order of first sight
    bool primed = false;
    // Back to its start: nothing tracked, not primed.
    void reset() {
        apps.clear();
        primed = false;
    }
};

// The keep test of one tracked application against this poll's candidates: kept while it is on
// the microphone (a cleared absence puts its name in `came_back`), dropped at once when missing and
// never offered, kept for 15 s from its first miss when offered (kept while `now` reads earlier
// than that miss).
bool still_in_call(std::span<const CallCandidate> current, std::vector<std::string>& came_back, Instant now,
                   CallApp& app);

// One poll: updates the tracker with the entries and gives the display name of the application to
// offer now, if any. While `recording`, every tracked call is marked offered and none is given.
std::optional<std::string_view> track_call_apps(CallAppTracker& tracker, std::span<const MicUse> entries,
                                                std::optional<std::string_view> own, bool offers_allowed,
                                                bool recording, Instant now);

// The token of an offer link as written (trailing '/' ignored, the prefix in any ASCII case; the
// bare prefix gives the empty token); none for any other text.
std::optional<std::string> parse_offer_link(std::string_view link);
// The link that opens the offer with this token.
std::string offer_link(std::string_view token);

// The offer shown last.
struct ShownOffer {
    std::string token;
    std::string person_id;
    Instant shown_at;
};
// Whether a link's token (as parsed) answers the offer for the person signed in now: not empty,
// lower-cased equal to the offer's (compared over its whole length), the same person, and at most
// 4 hours since it was shown (a `now` earlier than that counts as no time at all).
bool offer_accepted(const ShownOffer& offer, std::string_view token, std::string_view person_id, Instant now);

// The text with every "{app}" made the application's name.
std::string with_app(std::string_view text, std::string_view app);
// A call text with "{app}" and "{time}" filled with the value and " - " or " — " made " – ".
std::string fill_placeholders(std::string_view text, std::string_view value);

}  // namespace velto::core::call_offer
