/*
 * Turns start times into titles and time texts, and later recognises generated titles by their
 * wording alone. make_title and start_time_text both go through civil_of, which refuses times it
 * cannot print; display_title and note_entry rest on is_generated_title. The built-in forms in
 * make_title and the test for them must therefore change together.
 */
#include "core/meeting/titles.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <limits>

#include "core/base/unicode.h"
#include "core/base/utf8.h"

namespace velto::core::meeting {
namespace {

namespace ch = std::chrono;

// The defaults are themselves a valid date, 1970-01-01 00:00, which make_title falls back on last.
struct Civil {
    int year = 1970;
    unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0, milli = 0;
};

// Years 1 to 9999 only: the forms print four-digit years.
std::optional<Civil> civil_of(std::int64_t ms) {
    constexpr std::int64_t kMin = -62'135'596'800'000;  // 0001-01-01T00:00:00Z
    constexpr std::int64_t kMax = 253'402'300'799'999;  // 9999-12-31T23:59:59.999Z
    if (ms < kMin || ms > kMax) return std::nullopt;
    const auto t = ch::sys_time<ch::milliseconds>(ch::milliseconds(ms));
    // floor rounds towards the earlier day, also before 1970, so the time of day is never negative
    // and the unsigned cast below holds. For ms = -1 the day is 1969-12-31 and the rest
    // 86,399,999, giving 23:59:59.999.
    const auto day = ch::floor<ch::days>(t);
    const ch::year_month_day ymd(day);
    const auto in_day = t - day;
    Civil c;
    c.year = static_cast<int>(ymd.year());
    c.month = static_cast<unsigned>(ymd.month());
    c.day = static_cast<unsigned>(ymd.day());
    const auto ms_of_day = static_cast<std::uint64_t>(in_day.count());
    c.hour = static_cast<unsigned>(ms_of_day / 3'600'000);
    c.minute = static_cast<unsigned>(ms_of_day / 60'000 % 60);
    c.second = static_cast<unsigned>(ms_of_day / 1000 % 60);
    c.milli = static_cast<unsigned>(ms_of_day % 1000);
    return c;
}

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// `what` must not be empty, since find would then match at every position. The search resumes
// behind the inserted text, so a replacement containing `what` is not replaced again.
std::string replace_all(std::string text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The fixed beginnings of make_title's built-in forms; a form added or reworded there needs its
// beginning here.
constexpr std::array<std::string_view, 5> kGeneratedPrefixes = {"Meeting on ", "Meeting am ", "Réunion du ",
                                                                "Reunión del ", "Vergadering op "};

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Text that is not valid UTF-8 comes back untrimmed.
std::string_view trim(std::string_view s) { return base::is_valid_utf8(s) ? base::trim_white(s) : s; }

// Relies on trim returning a view into `s`: the pointer difference is the length of the leading
// white space, which is kept. For "  ab " it is 2, plus 2 for "ab", so the first 4 bytes remain.
std::string_view trim_end(std::string_view s) {
    const auto all = trim(s);
    if (all.empty()) return all;
    return s.substr(0, static_cast<std::size_t>(all.data() - s.data()) + all.size());
}

}  // namespace

std::string make_title(std::string_view language, std::int64_t start_ms, std::int32_t offset_minutes,
                       std::optional<std::string_view> catalogue, std::int64_t now_ms) {
    // Widened before multiplying, as large offsets would overflow 32 bits. The shifted time is
    // then read as if it were UTC, which yields local clock fields.
    const std::int64_t shift = std::int64_t{offset_minutes} * 60'000;
    auto c = civil_of(start_ms + shift);
    if (!c) c = civil_of(now_ms + shift);
    if (!c) c = Civil{};
    // Catalogue text wins even for the languages with a form below. is_generated_title knows only
    // the built-in beginnings, so a title made here usually counts as the person's own.
    if (catalogue)
        return replace_all(
            std::string(*catalogue), "{date}",
            fmt::format("{:04}-{:02}-{:02}, {:02}:{:02}", c->year, c->month, c->day, c->hour, c->minute));
    // Languages are compared exactly, so "de-AT" gets the English form.
    if (language == "de")
        return fmt::format("Meeting am {:02}.{:02}.{:04}, {:02}:{:02}", c->day, c->month, c->year, c->hour, c->minute);
    if (language == "fr")
        return fmt::format("Réunion du {:02}/{:02}/{:04}, {:02}:{:02}", c->day, c->month, c->year, c->hour, c->minute);
    if (language == "es")
        return fmt::format("Reunión del {:02}/{:02}/{:04}, {:02}:{:02}", c->day, c->month, c->year, c->hour, c->minute);
    if (language == "nl")
        return fmt::format("Vergadering op {:02}-{:02}-{:04}, {:02}:{:02}", c->day, c->month, c->year, c->hour,
                           c->minute);
    return fmt::format("Meeting on {} {}, {:04}, {:02}:{:02}", kMonths[c->month - 1], c->day, c->year, c->hour,
                       c->minute);
}

bool is_generated_title(std::string_view title) {
    std::string_view t = trim(title);
    // Only the last " (" can begin a part mark. In "Meeting on Mar 5, 2026, 09:07 (2/3)" the inner
    // text "2/3" has digits on both sides of the slash, so the mark is cut off before the form is
    // tested.
    if (const auto open = t.rfind(" ("); open != std::string_view::npos) {
        const std::string_view mark = t.substr(open + 2);
        if (!mark.empty() && mark.back() == ')') {
            const std::string_view inner = mark.substr(0, mark.size() - 1);
            const auto slash = inner.find('/');
            if (slash != std::string_view::npos && all_digits(inner.substr(0, slash)) &&
                all_digits(inner.substr(slash + 1)))
                t = t.substr(0, open);
        }
    }
    // The shortest beginning has 11 bytes, so nothing this short can match.
    if (t.size() <= 10) return false;
    for (const auto prefix : kGeneratedPrefixes) {
        if (!t.starts_with(prefix)) continue;
        const std::string_view rest = t.substr(prefix.size());
        // The last comma is needed because the English form has another one before the year. The
        // date is not examined and the time only by shape, so "Meeting on budget, 10:30" also
        // counts as generated.
        const auto comma = rest.rfind(", ");
        if (comma == std::string_view::npos) return false;
        const std::string_view time = rest.substr(comma + 2);
        return time.size() == 5 && all_digits(time.substr(0, 2)) && time[2] == ':' && all_digits(time.substr(3));
    }
    return false;
}

std::optional<std::string> display_title(std::string_view title) {
    // Must come before the generated test, which is also true for split parts: "Meeting on Mar 5,
    // 2026, 09:07 (2/3)" would otherwise be sent without a title and lose its part number.
    if (trim_end(title).ends_with(')') && title.find(" (") != std::string_view::npos) return std::string(title);
    if (is_generated_title(title)) return std::nullopt;
    return std::string(title);
}

std::optional<std::string> start_time_text(const PendingMeeting& record) {
    if (!record.start_click_at_ms) return std::nullopt;
    const std::uint64_t at = *record.start_click_at_ms;
    // Checked before the cast, which would turn larger values negative.
    if (at > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    std::int64_t ms = 0;
    // A negative clock-ahead value adds to the time and can overflow, which gives no text. A click
    // at 10,000 with the clock 2,000 ahead gives 8,000, or "1970-01-01T00:00:08.000Z".
    if (__builtin_sub_overflow(static_cast<std::int64_t>(at), record.start_click_clock_ahead_ms.value_or(0), &ms))
        return std::nullopt;
    const auto c = civil_of(ms);
    if (!c) return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", c->year, c->month, c->day, c->hour, c->minute,
                       c->second, c->milli);
}

PendingMeeting new_pending(std::string title, std::string id, std::string owner_id, std::optional<std::string> language,
                           std::optional<std::string> start_click_language, std::uint64_t start_click_at_ms,
                           std::optional<std::int64_t> clock_ahead_ms) {
    PendingMeeting r;
    r.title = std::move(title);
    r.client_recording_id = std::move(id);
    // Only this language is trimmed; the start click's language is stored as given.
    if (language) {
        const auto t = trim(*language);
        if (!t.empty()) r.language = std::string(t);
    }
    r.owner_sub = std::move(owner_id);
    r.start_click_language = std::move(start_click_language);
    r.start_click_at_ms = start_click_at_ms;
    r.start_click_clock_ahead_ms = clock_ahead_ms;
    return r;
}

// The flag is not simply the absence of a title: a split part of a generated title has both its
// title and the flag set.
NoteEntry note_entry(const PendingMeeting& record) {
    return NoteEntry{record.client_recording_id, display_title(record.title), start_time_text(record),
                     is_generated_title(record.title)};
}

}  // namespace velto::core::meeting
