#include "platform/local_time.h"

#include <windows.h>

namespace velto::platform {

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr long long kLtEpochDifference = 116444736000000000LL;

}  // namespace

std::optional<CivilTime> system_local_of(std::int64_t seconds) {
    if (seconds < -11644473600LL) return std::nullopt;  // before 1601
    const long long ticks = seconds * 10000000LL + kLtEpochDifference;
    FILETIME file{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{}, local{};
    if (!FileTimeToSystemTime(&file, &utc)) return std::nullopt;
    // The zone's own rules for the year of the instant (not only today's). (The Ex conversion over the
    // dynamic zone would do the same; wine does not have it.)
    TIME_ZONE_INFORMATION zone{};
    if (!GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone)) return std::nullopt;
    if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) return std::nullopt;
    return CivilTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace velto::platform
