#pragma once
// This PC's local civil time: the wall-clock date and time of an instant in the PC's time zone, and
// the instant of a wall-clock time. A time that occurs twice (the clock set back) gives the earlier
// instant; one that never occurs (the clock set forward) gives none.
#include <chrono>
#include <optional>

namespace velto::platform {

struct CivilTime {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const CivilTime&) const = default;
};

using SystemTime = std::chrono::system_clock::time_point;

// None when the system cannot say (an instant out of its range).
std::optional<CivilTime> local_civil_time(SystemTime instant);
std::optional<SystemTime> instant_of_local(const CivilTime& civil);

// The same two over any rule of local time (tests, and the system forms' shared part): `local_of`
// gives the civil time of a second since 1970.
using LocalOf = std::optional<CivilTime> (*)(std::int64_t seconds);
std::optional<SystemTime> instant_of_local(const CivilTime& civil, LocalOf local_of);
// Seconds since 1970 of a civil time read as UTC (proleptic Gregorian).
std::int64_t seconds_as_utc(const CivilTime& civil);

// The system's form: the civil time of a second since 1970 in this PC's zone.
std::optional<CivilTime> system_local_of(std::int64_t seconds);

}  // namespace velto::platform
