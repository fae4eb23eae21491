#pragma once
// Meeting reminders and the calendar task's rhythm: which nudge of the service's answer to offer
// (the first one not offered yet), the memory of offered ones (the newest 64 keys), the reminder's
// text, the minutes to its start for the log, what the interface state says about naming meetings
// on the lock screen, and how long a pass waits after its errors. Pure functions; the shown keys
// belong to the one task that passes them in.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/service/error.h"
#include "core/service/records.h"

namespace velto::core::calendar {

inline constexpr std::size_t kShownKeysMost = 64;

// A nudge's key: its eventId, "@" and its startsAt, both as sent.
std::string nudge_key(const service::MeetingNudge& nudge);
// None when suppressed or when `enabled` is not true; else the first nudge in answer order with an
// eventId whose key is not among the shown ones.
std::optional<service::MeetingNudge> next_nudge(const service::MeetingNudges& answer,
                                                const std::vector<std::string>& shown, bool suppress);
// Appends a key not held yet and keeps the newest 64.
void remember_nudge(std::vector<std::string>& shown, const std::string& key);
// The reminder template ("Next up: {title}") with every "{title}" replaced by the display title of
// the nudge's title, or the untitled text when the title is to be hidden.
std::string nudge_text(std::string_view pattern, std::string_view untitled, const service::MeetingNudge& nudge,
                       bool hide_title);
// The nudge's `minutes` when above 0; else the time to its start rounded up to whole minutes, at
// least 1 (an unreadable start counts as now).
std::int64_t minutes_until(const service::MeetingNudge& nudge, std::int64_t now);

// Whether the lock-screen switch hides meeting titles: the first "notifications.hideContent" item
// decides (true or false as sent; a text hides unless it is exactly "false"; anything else hides);
// no such item shows them.
bool hides_title(const service::UiState& state);

// ---- The pass's wait ----

inline constexpr std::chrono::seconds kPassEvery{60};
inline constexpr std::chrono::seconds kLongestWait{900};

// A counted failure of a pass, with the service's retry-after when it sent one.
struct PassFailure {
    std::optional<std::uint64_t> retry_after_s;
    bool operator==(const PassFailure&) const = default;
};
// Rate limits (with or without a retry-after) and HTTP 429 and 503 count; every other error not.
std::optional<PassFailure> counted_failure(const service::ApiError& error);
// The wait after a pass: 60 s and the count back to 0 without a failure; else the count goes up by
// one (saturating) and the back-off is 120, 240, 480 s, then 900 s, raised to min(retry-after, 900).
std::chrono::seconds wait_after_pass(std::uint32_t& failures, const std::optional<PassFailure>& failure);

}  // namespace velto::core::calendar
