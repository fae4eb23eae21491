#include "platform/local_time.h"

#include <algorithm>

namespace velto::platform {

std::int64_t seconds_as_utc(const CivilTime& c) {
    using namespace std::chrono;
    const sys_days days{year{c.year} / month{static_cast<unsigned>(c.month)} / day{static_cast<unsigned>(c.day)}};
    return static_cast<std::int64_t>(days.time_since_epoch().count()) * 86400 + c.hour * 3600 + c.minute * 60 +
           c.second;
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
