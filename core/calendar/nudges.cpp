/*
 * Chooses the meeting reminder to offer, words it, and sets the pause between calendar passes. The
 * key from nudge_key links the choice to the memory: next_nudge skips keys in the shown list, and
 * only remember_nudge adds to it, so a caller that does not record an offered nudge gets the same
 * one again. For the pause, counted_failure decides which errors matter and wait_after_pass turns
 * them into a delay, with the failure count held by the caller.
 */
#include "core/calendar/nudges.h"

#include <algorithm>
#include <limits>

#include "core/calendar/coming_up.h"

namespace velto::core::calendar {

// The start is part of the key, so a meeting moved to another time counts as new and can be
// offered again.
std::string nudge_key(const service::MeetingNudge& nudge) { return nudge.eventId + "@" + nudge.startsAt; }

std::optional<service::MeetingNudge> next_nudge(const service::MeetingNudges& answer,
                                                const std::vector<std::string>& shown, bool suppress) {
    if (suppress || answer.enabled != true) return std::nullopt;
    for (const auto& nudge : answer.nudges) {
        if (nudge.eventId.empty()) continue;
        if (std::ranges::find(shown, nudge_key(nudge)) == shown.end()) return nudge;
    }
    return std::nullopt;
}

void remember_nudge(std::vector<std::string>& shown, const std::string& key) {
    // A key already held keeps its old place, so seeing it again does not delay its removal.
    if (std::ranges::find(shown, key) != shown.end()) return;
    shown.push_back(key);
    if (shown.size() > kShownKeysMost)
        shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(shown.size() - kShownKeysMost));
}

std::string nudge_text(std::string_view pattern, std::string_view untitled, const service::MeetingNudge& nudge,
                       bool hide_title) {
    constexpr std::string_view mark = "{title}";
    const std::string title = display_title(hide_title ? std::nullopt : nudge.title, untitled);
    std::string out;
    std::size_t at = 0;
    // The search goes on behind the mark in the pattern, not in the output, so a title that itself
    // contains "{title}" is not expanded again.
    for (auto found = pattern.find(mark); found != std::string_view::npos; found = pattern.find(mark, at)) {
        out.append(pattern.substr(at, found - at)).append(title);
        at = found + mark.size();
    }
    return out.append(pattern.substr(at));
}

std::int64_t minutes_until(const service::MeetingNudge& nudge, std::int64_t now) {
    if (nudge.minutes && *nudge.minutes > 0) return *nudge.minutes;
    const auto start = parse_date_time_ms(nudge.startsAt);
    const std::int64_t ahead = start ? *start - now : 0;
    if (ahead <= 0) return 1;
    // Adding 59,999 before dividing rounds up: 61,000 ms ahead gives 2 minutes.
    return std::max<std::int64_t>(1, (ahead + 59'999) / 60'000);
}

bool hides_title(const service::UiState& state) {
    for (const auto& item : state.items) {
        if (item.key != "notifications.hideContent") continue;
        if (item.value.is_boolean()) return item.value.get<bool>();
        if (item.value.is_string()) return item.value.get_ref<const std::string&>() != "false";
        return true;
    }
    return false;
}

std::optional<PassFailure> counted_failure(const service::ApiError& error) {
    using Kind = service::ApiError::Kind;
    if (error.kind == Kind::RateLimited) return PassFailure{error.retry_after_s};
    if (error.kind == Kind::Http && (error.status == 429 || error.status == 503)) return PassFailure{};
    return std::nullopt;
}

std::chrono::seconds wait_after_pass(std::uint32_t& failures, const std::optional<PassFailure>& failure) {
    if (!failure) {
        failures = 0;
        return kPassEvery;
    }
    // Stops at the maximum, since wrapping to 0 would restart the back-off at its shortest.
    if (failures < std::numeric_limits<std::uint32_t>::max()) ++failures;
    // The count is already raised, so the first failure gives 60 << 1 = 120 seconds. From the
    // fourth on the fixed limit applies, which also keeps the shift small.
    const std::int64_t back_off = failures < 4 ? 60 << failures : kLongestWait.count();
    if (!failure->retry_after_s) return std::chrono::seconds(back_off);
    // The cap comes before the cast, so a huge value cannot turn negative. After a first failure,
    // a retry-after of 300 gives 300 seconds, while one of 30 leaves the 120.
    const auto asked = static_cast<std::int64_t>(std::min<std::uint64_t>(*failure->retry_after_s, 900));
    return std::chrono::seconds(std::max(back_off, asked));
}

}  // namespace velto::core::calendar
