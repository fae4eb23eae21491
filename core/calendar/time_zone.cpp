/*
 * Looks up UTC offsets through ICU. Both public lookups first obtain a zone object, by name or
 * from the system default, and pass it to offset_of, which checks the instant and converts the
 * result to seconds. A zone is created for each call and freed at its end, so nothing is cached
 * here.
 */
#include "core/calendar/time_zone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace velto::core::calendar {
namespace {

// ICU answers a name it does not hold with its "unknown" zone rather than an error.
std::unique_ptr<icu::TimeZone> zone_named(std::string_view name) {
    if (name.empty()) return nullptr;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())))));
    if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
    return zone;
}

std::optional<std::int32_t> offset_of(const icu::TimeZone& zone, std::int64_t instant_ms) {
    if (instant_ms < kEarliestInstant || instant_ms > kLatestInstant) return std::nullopt;
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // False tells ICU that the instant is UTC rather than local wall time.
    zone.getOffset(static_cast<UDate>(instant_ms), false, raw, dst, status);
    if (U_FAILURE(status)) return std::nullopt;
    // ICU reports both parts in milliseconds: 3,600,000 standard plus 3,600,000 daylight saving
    // gives 7,200 seconds.
    return (raw + dst) / 1000;
}

}  // namespace

bool known_time_zone(std::string_view name) { return zone_named(name) != nullptr; }

std::optional<std::int32_t> utc_offset_at(std::string_view zone, std::int64_t instant_ms) {
    const auto found = zone_named(zone);
    if (!found) return std::nullopt;
    return offset_of(*found, instant_ms);
}

std::optional<std::int32_t> local_utc_offset_at(std::int64_t instant_ms) {
    // createDefault hands over a new object that the caller must delete, hence the owning pointer.
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    if (!zone) return std::nullopt;
    return offset_of(*zone, instant_ms);
}

}  // namespace velto::core::calendar
