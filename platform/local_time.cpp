#include "platform/local_time.h"

#include <algorithm>

namespace velto::platform {

namespace {

// Days since 1970-01-01 of a Gregorian date (the civil-from-days inverse of Howard Hinnant's).
std::int64_t lt_days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::int64_t seconds_as_utc(const CivilTime& c) {
    return lt_days_from_civil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) * 86400 +
           c.hour * 3600 + c.minute * 60 + c.second;
}

std::optional<SystemTime> instant_of_local(const CivilTime& civil, LocalOf local_of) {
    const std::int64_t as_utc = seconds_as_utc(civil);
    // The zone's offset a day before and a day after: any instant that shows this civil time has one
    // of them (zones change their offset at most once within two days).
    std::optional<std::int64_t> best;
    for (const std::int64_t probe : {as_utc - 86400, as_utc + 86400}) {
        const auto local = local_of(probe);
        if (!local) continue;
        const std::int64_t offset = seconds_as_utc(*local) - probe;
        const std::int64_t candidate = as_utc - offset;
        const auto shown = local_of(candidate);
        if (shown && *shown == civil) best = best ? std::min(*best, candidate) : candidate;
    }
    if (!best) return std::nullopt;
    return SystemTime(std::chrono::seconds(*best));
}

std::optional<CivilTime> local_civil_time(SystemTime instant) {
    return system_local_of(std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count());
}

std::optional<SystemTime> instant_of_local(const CivilTime& civil) { return instant_of_local(civil, system_local_of); }

}  // namespace velto::platform
