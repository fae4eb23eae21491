/*
 * Holds the consent stamp and the page-requested flag as atomics and the requested home part under
 * a mutex, so callers on different threads can leave and collect them.
 */
#include "app/windows/home_marks.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace velto::app::windows {
namespace {

std::atomic<std::uint64_t> g_consent_stamp{0};
std::atomic<bool> g_page_requested{false};
std::mutex g_part_mu;
std::optional<HomePart> g_part;

}  // namespace

// Zero means no stamp, so an uptime of 0 is stored as 1.
void stamp_meeting_consent(std::uint64_t uptime_ms) { g_consent_stamp.store(uptime_ms == 0 ? 1 : uptime_ms); }

bool take_meeting_consent(std::uint64_t now_uptime_ms) {
    const std::uint64_t stamp = g_consent_stamp.exchange(0);
    // The stamp is gone even when this answers false. With a stamp of 10000, a now of 40000 passes
    // and 40001 does not. Testing the order first keeps the unsigned subtraction from wrapping.
    return stamp != 0 && stamp <= now_uptime_ms && now_uptime_ms - stamp <= kMeetingConsentWindowMs;
}

bool meeting_consent_pending() { return g_consent_stamp.load() != 0; }

std::string_view home_part_name(HomePart part) { return part == HomePart::Dictation ? "dictation" : "meetings"; }

void request_home_part(std::optional<HomePart> part) {
    {
        std::lock_guard lk(g_part_mu);
        g_part = part;
    }
    // Raised after the part is stored, so the flag never announces a part still to be written.
    g_page_requested.store(true);
}

std::optional<HomePart> take_home_part() {
    std::lock_guard lk(g_part_mu);
    return std::exchange(g_part, std::nullopt);
}

std::optional<HomePart> asked_home_part() {
    std::lock_guard lk(g_part_mu);
    return g_part;
}

bool page_requested() { return g_page_requested.load(); }
void clear_page_requested() {
    std::lock_guard lk(g_part_mu);
    g_part.reset();
    g_page_requested.store(false);
}

namespace detail {
void reset_home_marks() {
    g_consent_stamp.store(0);
    g_page_requested.store(false);
    std::lock_guard lk(g_part_mu);
    g_part.reset();
}
}  // namespace detail

}  // namespace velto::app::windows
