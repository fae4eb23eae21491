#pragma once
// Time-zone offsets by IANA name ("Europe/Berlin") and of this PC's zone, from ICU's time-zone
// database (the standard library of this build has none). Pure lookups; safe from any thread.
#include <cstdint>
#include <optional>
#include <string_view>

namespace velto::core::calendar {

// The instants an offset is looked up for, in Unix milliseconds; outside them there is none.
inline constexpr std::int64_t kEarliestInstant = -377'705'023'201'000;
inline constexpr std::int64_t kLatestInstant = 253'402'207'200'000;

// Whether the database holds the zone.
bool known_time_zone(std::string_view name);
// The zone's offset from UTC at the instant, in seconds (daylight saving included); none for a zone
// the database does not hold or an instant outside the range.
std::optional<std::int32_t> utc_offset_at(std::string_view zone, std::int64_t instant_ms);
// The same for this PC's own zone.
std::optional<std::int32_t> local_utc_offset_at(std::int64_t instant_ms);

}  // namespace velto::core::calendar
