#pragma once
// The coming-up meetings of the tray: which calendar events count (not all-day, not declined, under
// way or starting within 24 hours), the meeting page each opens in the web app, and the short label
// the menu shows ("09:30 · Standup", "Tomorrow 08:00 · Review", "Now · Planning"). Pure functions
// over the service's answer and a time in Unix milliseconds; the texts and the account's time zone
// come from the caller.
//
//     auto list = coming_up_from_events(answer.events, now_ms);   // at most 3, by start then end
//     auto label = format_coming_up_label(texts, list[0], now_ms, "Europe/Berlin");
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/service/records.h"

namespace velto::core::calendar {

inline constexpr std::int64_t kDefaultLength = 1'800'000;  // an event without a usable end: 30 min
inline constexpr std::int64_t kLookAhead = 86'400'000;     // starts within the next 24 hours
inline constexpr std::size_t kComingUpMost = 3;
inline constexpr std::size_t kTitleClusters = 48;

// One meeting of the coming-up list: the web app's page of the meeting, its trimmed title (none when
// empty) and its start and end in Unix milliseconds (UTC).
struct ComingUpEvent {
    std::string link;
    std::optional<std::string> title;
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool operator==(const ComingUpEvent&) const = default;
};

// An RFC 3339 date-time (date, "T", "t" or a space, time, optional fraction, "Z" or an offset),
// trimmed of white space, as Unix milliseconds; none when it cannot be read.
std::optional<std::int64_t> parse_date_time_ms(std::string_view text);

// The events that count, in answer order: all-day, declined and id-less events are skipped, and so
// are those whose start cannot be read and those whose id is "." or ".." (their page would climb
// out of the meetings). An event is kept while now is before its end and it starts at most 24 hours
// from now; the end is `endsAt` when it reads and lies after the start, else the start plus 30 min.
std::vector<ComingUpEvent> next_coming_up(std::span<const service::CalendarEvent> events, std::int64_t now);
// The kept events sorted stably by start, then end, and cut to three.
std::vector<ComingUpEvent> coming_up_from_events(std::span<const service::CalendarEvent> events, std::int64_t now);

// "/meetings/" and the encoded id (a space as "%20"), then "?at=" and the encoded start text (a
// space as "+") unless the start text is empty.
std::string meeting_path(std::string_view id, std::string_view start_text);

// The texts a label is made of, in the interface language.
struct LabelTexts {
    std::string now;       // "Now"
    std::string tomorrow;  // "Tomorrow"
    std::string untitled;  // "Meeting"
};

// The trimmed title when it has at most 48 grapheme clusters; a longer one cut to 47, trimmed at the
// end, and "…"; `untitled` for no title or a blank one.
std::string display_title(const std::optional<std::string>& title, std::string_view untitled);

// "Now · title" once the meeting started; else its local start time "HH:MM · title", with
// "Tomorrow " in front when it starts on another local date than now. Local means shifted by the
// named zone's offset at the start (when the zone is known and the offset within a day), else this
// PC's zone. A time that cannot be placed on a date gives the title alone.
std::string format_coming_up_label(const LabelTexts& texts, const ComingUpEvent& event, std::int64_t now,
                                   const std::optional<std::string>& time_zone);

}  // namespace velto::core::calendar
