#include "app/calendar/time_prefs.h"

#include <mutex>

#include "core/calendar/time_zone.h"

namespace velto::app::calendar {
namespace {

struct TimePrefs {
    std::optional<std::string> person_id;
    std::optional<std::string> time_zone;
    std::optional<std::string> week_start;
    bool operator==(const TimePrefs&) const = default;
};

struct PrefsSlot {
    std::mutex mu;
    TimePrefs prefs;
};
PrefsSlot& prefs_slot() {
    static auto* s = new PrefsSlot();
    return *s;
}

}  // namespace

bool set_time_prefs(const std::string& person, std::optional<std::string> time_zone,
                    std::optional<std::string> week_start) {
    if (week_start != "mon" && week_start != "sun") week_start.reset();
    TimePrefs next{person, std::move(time_zone), std::move(week_start)};
    auto& s = prefs_slot();
    std::lock_guard lk(s.mu);
    if (s.prefs == next) return false;
    s.prefs = std::move(next);
    return true;
}

std::optional<std::string> week_start(const std::optional<std::string>& person) {
    auto& s = prefs_slot();
    std::lock_guard lk(s.mu);
    if (!person || s.prefs.person_id != person) return std::nullopt;
    return s.prefs.week_start;
}

std::optional<std::string> account_time_zone(const std::optional<std::string>& person) {
    auto& s = prefs_slot();
    std::lock_guard lk(s.mu);
    if (!person || s.prefs.person_id != person || !s.prefs.time_zone) return std::nullopt;
    if (!core::calendar::known_time_zone(*s.prefs.time_zone)) return std::nullopt;
    return s.prefs.time_zone;
}

std::optional<std::int32_t> utc_offset_at(const std::string& time_zone, std::int64_t instant_ms) {
    return core::calendar::utc_offset_at(time_zone, instant_ms);
}

void forget_time_prefs() {
    auto& s = prefs_slot();
    std::lock_guard lk(s.mu);
    s.prefs = TimePrefs{};
}

}  // namespace velto::app::calendar
