#pragma once
// Another try of a failed take, asked for from the home page: the take kept in memory, or one of the
// failed takes kept sealed on disk. The take goes through the speech step again: a text goes into
// the person's history and totals, never into an application, and the indicator says where it
// went; a failure shows why and keeps the take (a take from memory is kept again as a fresh failed
// take is, a take on disk stays where it is), and so does an answer with no text ("Didn't catch
// that. Try again." then offers a try the take can still have). Discarding removes the take
// without a try.
//
// The retry holds the take lock from the start to the end, so it waits for a take being processed
// and two tries run one after the other. A take on disk whose file reads but does not open as one is
// said to be unreadable and set aside for good. Blocking (the speech step, file work): call it from a task.
#include <optional>
#include <string_view>

#include "app/dictation/take_flow.h"

namespace velto::app::dictation {

inline constexpr std::string_view kNotHeardKey = "dictation.notHeard";
inline constexpr std::string_view kUnreadableKey = "dictation.unreadable";

// Tries the failed take named `id` ("<at_ms>-<length_ms>", as the status lists the failed takes on
// disk); without a name, the take kept in memory, else the newest failed take on disk. Returns at
// once (after the lock) when the signed-in person has no such take.
void retry_kept_take(const TakeFlow& flow, std::optional<std::string_view> id = std::nullopt);

// Removes the failed take chosen as retry_kept_take chooses it, without a try. False when the
// signed-in person has no such take or its file could not be removed.
bool discard_kept_take(state::AppState& state, std::optional<std::string_view> id = std::nullopt);

}  // namespace velto::app::dictation
