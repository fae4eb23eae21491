#pragma once
// The process-wide marks through which the rest of the program leaves something for the home page
// to pick up on its next status question: when a meeting-consent prompt was announced, which part
// of the home page was asked for last, and whether a part was asked for since the page said it
// showed its notice. The one-shot marks are taken with an atomic exchange or under their own lock,
// so two readers never both see one; nothing here waits.
#include <cstdint>
#include <optional>
#include <string_view>

namespace velto::app::windows {

// Meeting-consent prompt: stamped (process uptime in ms) when it is announced to the interface.
void stamp_meeting_consent(std::uint64_t uptime_ms);
// Takes the stamp (leaving 0) and tells whether it was set, not later than now and at most 30 s old.
bool take_meeting_consent(std::uint64_t now_uptime_ms);
inline constexpr std::uint64_t kMeetingConsentWindowMs = 30'000;
// Whether a stamp waits to be taken (a look; the stamp stays).
bool meeting_consent_pending();

enum class HomePart : std::uint8_t { Dictation = 0, Meetings = 1 };
std::string_view home_part_name(HomePart part);
// A part of the home page was asked for: it is kept for the page and the page-requested mark set.
void request_home_part(std::optional<HomePart> part);
// Takes the kept part (leaving none).
std::optional<HomePart> take_home_part();
// The kept part, left in place: a page that loads again while the part stands (its window reloaded)
// is that part again, until `clear_page_requested`.
std::optional<HomePart> asked_home_part();
// Whether a home-page part was asked for since the last `clear_page_requested`, which also drops
// the kept part.
bool page_requested();
void clear_page_requested();

namespace detail {
void reset_home_marks();
}  // namespace detail

}  // namespace velto::app::windows
