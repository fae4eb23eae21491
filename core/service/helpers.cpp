/*
 * Converts between the service's text forms and plain values, sharing no state between calls. Time
 * stamps are read by cutting the text into six numbers, range-checking them and adding a day count
 * to the time of day. Retry-After runs from header lookup through a check of the number's form to
 * rounding up, so a wait is never shortened. Malformed text in either path gives none instead of a
 * partial value.
 */
#include "core/service/helpers.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/base/ascii.h"
#include "core/base/encoding.h"

namespace velto::core::service {
namespace {

// An optional "+" then one or more ASCII digits.
std::optional<std::int64_t> read_decimal(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    // At most 18 digits are taken, so the sum below cannot overflow a signed 64-bit integer. A
    // lone "+" is empty by now and is refused.
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian); days past a month's end count on.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the year before, so years start in March and the
    // leap day falls at the very end, where it shifts no other month.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0. Adding -3 to the unsigned month wraps around and still
    // lands on the right value: March gives 0, January 10.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 moves the zero to 1970-01-01. For that
    // date: era 4, yoe 369, doy 306, doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Unicode-less white space of Rust's str::trim for ASCII texts; enough for service time stamps.
bool is_unreserved(unsigned char c) { return std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_'; }

}  // namespace

// Works byte by byte, so a character outside ASCII becomes one escape per UTF-8 byte: "é" gives
// "%C3%A9". A slash is escaped too, so "a/b" becomes "a%2Fb" and stays one segment. A space is
// "%20", not the "+" of form encoding.
std::string encode_path_segment(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80 && is_unreserved(c))
            out.push_back(ch);
        else if (c == ' ')
            out += "%20";
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::optional<std::uint64_t> parse_timestamp_ms(std::string_view text) {
    std::string_view t = base::trim_ascii(text);
    // The zone mark is required and is cut off here, so the seconds below hold digits only. Other
    // offsets are refused, not converted.
    if (t.ends_with('Z'))
        t.remove_suffix(1);
    else if (t.ends_with("+00:00"))
        t.remove_suffix(6);
    else
        return std::nullopt;
    const auto tpos = t.find('T');
    if (tpos == std::string_view::npos) return std::nullopt;
    const std::string_view date = t.substr(0, tpos), time = t.substr(tpos + 1);

    // Cuts at the separator into three pieces and gives none when there are fewer. Empty pieces
    // pass here and are refused by read_decimal.
    auto split3 = [](std::string_view s, char sep) -> std::optional<std::array<std::string_view, 3>> {
        std::array<std::string_view, 3> out;
        for (int i = 0; i < 3; ++i) {
            const auto p = s.find(sep);
            if (p == std::string_view::npos) {
                if (i < 2) return std::nullopt;
                out[i] = s;
            } else {
                out[i] = s.substr(0, p);
                s = s.substr(p + 1);
            }
        }
        return out;
    };
    const auto d = split3(date, '-');
    if (!d) return std::nullopt;
    const auto dot = time.find('.');
    const std::string_view clock = time.substr(0, dot);
    // No dot and a dot with nothing after it both mean no fraction.
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : time.substr(dot + 1);
    const auto c = split3(clock, ':');
    if (!c) return std::nullopt;

    std::array<std::int64_t, 6> v{};
    const std::array<std::string_view, 6> pieces{(*d)[0], (*d)[1], (*d)[2], (*c)[0], (*c)[1], (*c)[2]};
    for (std::size_t i = 0; i < 6; ++i) {
        const auto n = read_decimal(pieces[i]);
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    const auto [year, month, day, hour, minute, second] = v;
    // The lower year bound keeps the day count from going negative, which the unsigned result
    // relies on. Second 60 is let through for leap seconds and runs on into the next minute:
    // 23:59:60 equals midnight of the next day.
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return std::nullopt;

    std::int64_t millis = 0;
    if (!fraction.empty()) {
        // The first three characters (by UTF-8 character, as a text slice would count them).
        std::size_t bytes = 0, chars = 0;
        while (bytes < fraction.size() && chars < 3) {
            const auto lead = static_cast<unsigned char>(fraction[bytes]);
            bytes += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            ++chars;
        }
        const auto head = fraction.substr(0, std::min(bytes, fraction.size()));
        const auto n = read_decimal(head);
        if (!n) return std::nullopt;
        // Scales a short fraction to milliseconds: ".5" gives 500, ".25" gives 250. Digits past
        // the third are cut, not rounded, so ".1239" gives 123.
        millis = *n * (chars == 1 ? 100 : chars == 2 ? 10 : 1);
    }
    const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return static_cast<std::uint64_t>(days * 86'400'000 + hour * 3'600'000 + minute * 60'000 + second * 1000 + millis);
}

std::optional<std::string> format_timestamp_ms(std::uint64_t ms) {
    using namespace std::chrono;
    const std::uint64_t day_ms = 86'400'000;
    const auto days = static_cast<std::int64_t>(ms / day_ms);
    // The time of day is cut from this remainder by division. For ms = 90061007 the day is 1 and
    // the remainder 3661007, which prints as 1970-01-02T01:01:01.007Z.
    const std::uint64_t rem = ms % day_ms;
    const year_month_day ymd{sys_days{std::chrono::days{days}}};
    if (static_cast<int>(ymd.year()) >= 10000) return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), rem / 3'600'000,
                       rem / 60'000 % 60, rem / 1000 % 60, rem % 1000);
}

// Checks the form alone: 36 characters, hyphens at the four fixed places and hex digits of either
// case elsewhere. Version and variant digits are not looked at.
bool is_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

std::uint64_t ceil_seconds(double value) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also gives
    // 0.
    if (!(value > 0)) return 0;
    const double c = std::ceil(value);
    // The bound is 2^64. Converting a double that large to the integer type would be undefined
    // behaviour, so it must be caught before the cast.
    if (c >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(c);
}

std::optional<std::uint64_t> retry_after_value(std::string_view value) {
    for (char ch : value) {
        const auto b = static_cast<unsigned char>(ch);
        // Tab and printable ASCII only. The whole value is checked before trimming, so a control
        // character at either end is refused, not trimmed away.
        if (b != 0x09 && (b < 0x20 || b > 0x7E)) return std::nullopt;
    }
    const auto t = base::trim_ascii(value);
    if (t.empty()) return std::nullopt;
    // Decimal forms only: sign, digits, fraction, exponent (no hex, no "inf" or "nan" words).
    std::size_t i = 0;
    if (t[i] == '+' || t[i] == '-') ++i;
    std::size_t digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    }
    // Digits on either side of the point count together, so "5." and ".5" pass while "." alone
    // does not.
    if (digits == 0) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    // The whole text must have matched, since strtod would quietly stop at the first character it
    // cannot use. A date, or "10 s", ends here.
    if (i != t.size()) return std::nullopt;
    const std::string s(t);
    const double v = std::strtod(s.c_str(), nullptr);
    // The form check lets a minus sign and huge exponents through: "-1" and "1e400" are refused
    // here, while "1.2" goes on to become 2.
    if (std::isnan(v) || std::isinf(v) || v < 0) return std::nullopt;
    return ceil_seconds(v);
}

std::optional<std::uint64_t> retry_after_header(const core::net::Headers& headers) {
    const auto v = headers.get("retry-after");
    if (!v) return std::nullopt;
    return retry_after_value(*v);
}

// Without an acknowledgement the body is an empty object, not null, and the surface is ignored.
nlohmann::ordered_json recording_notice_ack_body(NoticeAck ack, std::string_view surface) {
    auto out = nlohmann::ordered_json::object();
    if (ack == NoticeAck::Yes) {
        out["acknowledged"] = true;
        out["surface"] = std::string(surface);
    }
    return out;
}

// Blank text counts as unset, so a time zone of spaces is dropped. The week start is compared
// untrimmed and kept only when it is exactly "mon" or "sun".
AccountPreferences clean_preferences(AccountPreferences prefs) {
    auto tidy = [](std::optional<std::string>& v) {
        if (!v) return;
        const auto t = base::trim_ascii(*v);
        if (t.empty())
            v.reset();
        else
            v = std::string(t);
    };
    tidy(prefs.timeZone);
    tidy(prefs.appLanguage);
    if (prefs.weekStart && *prefs.weekStart != "mon" && *prefs.weekStart != "sun") prefs.weekStart.reset();
    return prefs;
}

}  // namespace velto::core::service
