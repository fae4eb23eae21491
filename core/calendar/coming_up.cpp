/*
 * Selects the calendar events worth showing and turns each into a link, a title and a label.
 * next_coming_up reads the times with parse_date_time_ms, filters, and builds the links;
 * coming_up_from_events orders and cuts that list; format_coming_up_label later renders one entry
 * against the current time. Times stay in UTC milliseconds throughout, and a zone offset is
 * applied only while a label is made. Input that cannot be read leads to a skipped event or a
 * shorter label, not to an error.
 */
#include "core/calendar/coming_up.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/base/graphemes.h"
#include "core/base/unicode.h"
#include "core/base/url.h"
#include "core/base/utf8.h"
#include "core/calendar/time_zone.h"

namespace velto::core::calendar {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
// The widest offset a label trusts: one day less a second.
constexpr std::int32_t kWidestOffset = 86'399;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exactly `count` decimal digits at `at`, moving past them.
std::optional<int> take_digits(std::string_view text, std::size_t& at, std::size_t count) {
    // On failure the position stays where it was; it moves only after all the digits have been
    // read.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    at += count;
    return value;
}

bool take_char(std::string_view text, std::size_t& at, char wanted) {
    if (at >= text.size() || text[at] != wanted) return false;
    ++at;
    return true;
}

bool unsafe_id(std::string_view id) { return id == "." || id == ".."; }

// Days since 1970 of a Unix time in ms, rounded down; its time of day in ms.
std::int64_t day_of(std::int64_t ms) { return ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs); }

}  // namespace

std::optional<std::int64_t> parse_date_time_ms(std::string_view raw) {
    using namespace std::chrono;
    const std::string_view text = core::base::trim_white(raw);
    std::size_t at = 0;
    const auto year = take_digits(text, at, 4);
    if (!year || !take_char(text, at, '-')) return std::nullopt;
    const auto month = take_digits(text, at, 2);
    if (!month || !take_char(text, at, '-')) return std::nullopt;
    const auto day = take_digits(text, at, 2);
    if (!day || at >= text.size() || (text[at] != 'T' && text[at] != 't' && text[at] != ' ')) return std::nullopt;
    ++at;
    const auto hour = take_digits(text, at, 2);
    if (!hour || !take_char(text, at, ':')) return std::nullopt;
    const auto minute = take_digits(text, at, 2);
    if (!minute || !take_char(text, at, ':')) return std::nullopt;
    const auto second = take_digits(text, at, 2);
    if (!second) return std::nullopt;
    std::int64_t millis = 0;
    if (take_char(text, at, '.')) {
        const std::size_t first = at;
        while (at < text.size() && is_digit(text[at])) {
            // Digits after the third are read but dropped, not rounded: ".1239" gives 123.
            if (at - first < 3) millis = millis * 10 + (text[at] - '0');
            ++at;
        }
        if (at == first) return std::nullopt;
        // Scales a short fraction to milliseconds: ".5" is read as 5 and becomes 500.
        for (std::size_t n = at - first; n < 3; ++n) millis *= 10;
    }
    std::int64_t offset_s = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const bool minus = text[at] == '-';
        ++at;
        const auto oh = take_digits(text, at, 2);
        if (!oh || !take_char(text, at, ':')) return std::nullopt;
        const auto om = take_digits(text, at, 2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        // The offset is how far local time runs ahead of UTC, so it is subtracted below:
        // "10:00:00+02:00" is 08:00 UTC.
        offset_s = (*oh * 3600 + *om * 60) * (minus ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // Text left over after the zone makes the whole value unreadable.
    if (at != text.size()) return std::nullopt;
    // A leap second reads as the last second of its minute.
    if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // The digits alone allow month 13 or 30 February; such dates must be refused before the
    // conversion to days.
    if (!date.ok()) return std::nullopt;
    const std::int64_t days = sys_days(date).time_since_epoch().count();
    // For "1970-01-02T00:00:00+01:00" this is 1 * 86,400 - 3,600 = 82,800 seconds.
    const std::int64_t seconds = days * 86'400 + *hour * 3600 + *minute * 60 + std::min(*second, 59) - offset_s;
    return seconds * 1000 + millis;
}

std::vector<ComingUpEvent> next_coming_up(std::span<const service::CalendarEvent> events, std::int64_t now) {
    std::vector<ComingUpEvent> out;
    for (const auto& event : events) {
        // Flags that were not sent count as false, so an event is left out only when it says so
        // itself.
        if (event.allDay.value_or(false) || event.declined.value_or(false) || event.id.empty() || unsafe_id(event.id))
            continue;
        const auto start = parse_date_time_ms(event.startsAt);
        if (!start) continue;
        std::int64_t end = *start + kDefaultLength;
        if (event.endsAt)
            if (const auto read = parse_date_time_ms(*event.endsAt); read && *read > *start) end = *read;
        // The end is exclusive and the look-ahead inclusive: an event ending exactly now is gone,
        // one starting exactly 24 hours from now is kept.
        if (!(now < end && now + kLookAhead >= *start)) continue;
        std::optional<std::string> title;
        if (event.title)
            if (const auto trimmed = core::base::trim_white(*event.title); !trimmed.empty())
                title = std::string(trimmed);
        // The link carries the start text as the service sent it, not the parsed time written out
        // again.
        out.push_back({meeting_path(event.id, event.startsAt), std::move(title), *start, end});
    }
    return out;
}

std::vector<ComingUpEvent> coming_up_from_events(std::span<const service::CalendarEvent> events, std::int64_t now) {
    auto list = next_coming_up(events, now);
    std::ranges::stable_sort(list, [](const ComingUpEvent& a, const ComingUpEvent& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    // The cut must follow the sort, or it would keep the first three of the answer rather than the
    // earliest three.
    if (list.size() > kComingUpMost) list.resize(kComingUpMost);
    return list;
}

std::string meeting_path(std::string_view id, std::string_view start_text) {
    std::string path = "/meetings/";
    // A "+" of the encoded id can only be a space: a literal plus was encoded as %2B.
    for (const char c : core::base::form_encode(id)) {
        if (c == '+')
            path += "%20";
        else
            path.push_back(c);
    }
    // Only the path part needs the "%20" form; in the query a "+" is read as a space, so the
    // encoded text is used as it is.
    if (!start_text.empty()) path += "?at=" + core::base::form_encode(start_text);
    return path;
}

std::string display_title(const std::optional<std::string>& title, std::string_view untitled) {
    // A title comes from anyone who can invite the person; control characters are never shown.
    const std::string shown = title ? core::base::without_controls(*title) : std::string();
    // Trimming after the control characters are gone lets a title made only of those and white
    // space fall back to the untitled text.
    const std::string_view trimmed = core::base::trim_white(shown);
    if (trimmed.empty()) return std::string(untitled);
    const auto clusters = core::base::grapheme_clusters(trimmed);
    if (clusters.size() <= kTitleClusters) return std::string(trimmed);
    std::string cut;
    // Takes clusters 0 to 46, which is 47 of them; the ellipsis added below brings the result to
    // the limit of 48.
    for (std::size_t i = 0; i + 1 < kTitleClusters; ++i) cut += clusters[i];
    // Trimming the end of a cut made of whole clusters never leaves half a cluster.
    const auto kept = core::base::trim_white(cut);
    // The length runs from the start of the cut to the end of its trimmed view, so only the tail
    // is shortened: "Plan " becomes "Plan…". The view points into the cut, which must stay alive
    // and unchanged until here.
    return std::string(cut.data(), static_cast<std::size_t>(kept.data() + kept.size() - cut.data())) + "\u2026";
}

std::string format_coming_up_label(const LabelTexts& texts, const ComingUpEvent& event, std::int64_t now,
                                   const std::optional<std::string>& time_zone) {
    const std::string title = display_title(event.title, texts.untitled);
    if (now >= event.start) return texts.now + " \u00b7 " + title;
    std::optional<std::int32_t> start_offset, now_offset;
    if (time_zone)
        if (const auto offset = utc_offset_at(*time_zone, event.start);
            offset && *offset >= -kWidestOffset && *offset <= kWidestOffset)
            start_offset = now_offset = offset;
    // Reached without a zone name, with one that yields no offset, and with an offset outside the
    // accepted width.
    if (!start_offset) {
        start_offset = local_utc_offset_at(event.start);
        now_offset = local_utc_offset_at(now);
    }
    if (!start_offset || !now_offset) return title;
    const std::int64_t local_start = event.start + std::int64_t{*start_offset} * 1000;
    const std::int64_t local_now = now + std::int64_t{*now_offset} * 1000;
    // day_of rounds down, so this stays between 0 and one day even before 1970: a local time of
    // -3,600,000 ms is day -1 and leaves 82,800,000, shown as 23:00.
    const std::int64_t of_day = local_start - day_of(local_start) * kDayMs;
    // For 34,200,000 ms the hours are 9 and the minutes 570 % 60 = 30, giving "09:30".
    const std::string time = fmt::format("{:02}:{:02}", of_day / 3'600'000, of_day / 60'000 % 60);
    if (day_of(local_start) == day_of(local_now)) return time + " \u00b7 " + title;
    // Any other local date ends up here; nothing checks that it is the next one. The wording
    // relies on events chosen with the 24-hour look-ahead.
    return texts.tomorrow + " " + time + " \u00b7 " + title;
}

}  // namespace velto::core::calendar
