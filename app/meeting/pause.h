#pragma once
// Pausing and resuming the running meeting. A pause stops the recorded time and puts what the
// writer still holds on disk; a resume lets the time run on. A resume the person asks for while the
// meeting records the microphone and Windows' privacy settings keep it from velto is refused once
// with a warning, and a second press within 30 s resumes anyway; a resume velto asks for itself
// (the supervisor, when the Windows session is back) is refused without a word. Both bring the
// indicator, the tray and the interface up to date.
//
// Beside them: the check that lets only the newest state of the running meeting reach the
// indicator, the guarded start the start commands use, and the task that ends a meeting from the
// still-recording question.
//
// All are blocking calls for a task of the run time: the writer's flush and the privacy reading run
// on the blocking pool and are waited for. The slot is locked only to copy, the clock only inside
// its own calls; the refusal's lock is held over the decision and its notices.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/meeting/start.h"

namespace velto::app::meeting {

// Whether the person asked for a resume (the commands, the tray) or velto itself (the supervisor).
enum class ByPerson : bool { No, Yes };
// Whether an update becomes the meeting's standing state (the supervisor's once-a-second refresh)
// or shows at once.
enum class AsStanding : bool { No, Yes };

// True when it paused a meeting that was recording.
bool pause(const Starter& starter);
// True when it resumed a paused meeting.
bool resume(const Starter& starter, ByPerson by_person);
// The tray's pause-or-resume: decided by the state when it runs.
bool toggle_pause(const Starter& starter);

// Shows the state when the meeting with this id still runs under this generation; drops it
// otherwise.
void refresh_if_current(state::AppState& state, MeetingUi& ui, std::string_view id, std::uint64_t seen_generation,
                        ui::IndicatorState shown, AsStanding as_standing);

// The start commands' start: `start` with a failure that escapes it reported as a start failure.
std::expected<StartedMeeting, MeetingStartError> start_guarded(const Starter& starter,
                                                               std::optional<std::string> click_language,
                                                               std::optional<std::string> workspace_id);
// Ends the running meeting (the still-recording question's End); its outcome is not looked at.
void end_task(const Starter& starter);

}  // namespace velto::app::meeting
