#pragma once
// The account's time preferences, kept in memory for the person they were read for: the time zone
// (the service's IANA name) and the first day of the week ("mon" or "sun"). The account
// preferences refresh stores them; the status reads the week start, the tray's labels the zone.
// One process-wide slot behind its own lock, held to compare and swap or to copy out.
#include <cstdint>
#include <optional>
#include <string>

namespace velto::app::calendar {

// Stores the three together; a week start other than exactly "mon" or "sun" is kept as none. True
// when anything changed.
bool set_time_prefs(const std::string& person, std::optional<std::string> time_zone,
                    std::optional<std::string> week_start);
// The stored week start, only for the person it was stored for.
std::optional<std::string> week_start(const std::optional<std::string>& person);
// The stored zone of that person, only when the time-zone database holds it.
std::optional<std::string> account_time_zone(const std::optional<std::string>& person);
// The zone's offset from UTC in seconds at the instant (Unix ms); none outside the database's range.
std::optional<std::int32_t> utc_offset_at(const std::string& time_zone, std::int64_t instant_ms);

// The slot emptied (tests).
void forget_time_prefs();

}  // namespace velto::app::calendar
