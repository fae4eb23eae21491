#pragma once
// Another try of the take kept in memory, asked for from the home page. The take leaves its slot
// and goes through the same transcription step as a fresh take: a failure keeps it again (on disk
// when it waits for the person's consent, else in memory) and shows why; a text goes into the
// person's history and totals, never into an application, and the indicator says where it went.
//
// Holds the take lock from the start to the end, so it waits for a take being processed and two
// tries run one after the other. Blocking (the speech step): call it from a task.
#include "app/dictation/take_flow.h"

namespace velto::app::dictation {

inline constexpr std::string_view kNotHeardKey = "dictation.notHeard";

// Returns at once (after the lock) when no take of the signed-in person is kept.
void retry_kept_take(const TakeFlow& flow);

}  // namespace velto::app::dictation
