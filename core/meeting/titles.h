#pragma once
// What a meeting's record says about its start: the title made from the start time in the person's
// language, the test that tells such a generated title from one the person gave, the new record of
// a start, and the title and start time sent to the service for a recording. Pure functions: the
// caller hands in the local offset from UTC and the catalogue's title text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/meeting/pending_meeting.h"

namespace velto::core::meeting {

// The title of a meeting that started at `start_ms` (ms since 1970, UTC), with the local time
// `offset_minutes` east of UTC. `catalogue` is the language's "meeting.titleOn" text when the
// catalogue of further languages has one ("{date}" becomes "%Y-%m-%d, %H:%M"); otherwise German,
// French, Spanish and Dutch have their own forms and every other language the English one
// ("Meeting on Mar 5, 2026, 09:07"). A start time outside the years 1 to 9999 takes `now_ms`.
std::string make_title(std::string_view language, std::int64_t start_ms, std::int32_t offset_minutes,
                       std::optional<std::string_view> catalogue, std::int64_t now_ms);

// Whether the title is one make_title made from its built-in forms, also with a split part's
// " (n/m)" after it.
bool is_generated_title(std::string_view title);
// The title sent for a recording: a split part's title as it stands, none for a plain generated
// title, the person's own title otherwise.
std::optional<std::string> display_title(std::string_view title);
// The start time sent for a recording: the start click minus the clock-ahead value, as
// "2026-03-05T08:07:00.250Z"; none without a start click or when it cannot be represented.
std::optional<std::string> start_time_text(const PendingMeeting& record);

// The record of a new meeting: duration 0, no back-off, not removing, no workspace; the language
// trimmed (none when nothing is left).
PendingMeeting new_pending(std::string title, std::string id, std::string owner_id, std::optional<std::string> language,
                           std::optional<std::string> start_click_language, std::uint64_t start_click_at_ms,
                           std::optional<std::int64_t> clock_ahead_ms);

// What the take-a-note flow sends to create the running meeting's recording on the service.
struct NoteEntry {
    std::string client_recording_id;
    std::optional<std::string> title;
    std::optional<std::string> started_at;
    bool title_generated = false;
    bool operator==(const NoteEntry&) const = default;
};
NoteEntry note_entry(const PendingMeeting& record);

}  // namespace velto::core::meeting
