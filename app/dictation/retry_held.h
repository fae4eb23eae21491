#pragma once
// The retry pass of held takes: takes held on disk because the person had not agreed to processing
// are turned into text once they have. A pass takes the signed-in person's held takes oldest first,
// transcribes each through the speech step, keeps the text like any finished dictation and deletes
// the file. The first failing speech step ends the pass (the rest wait for the next one); a take
// whose text was kept but whose file could not be deleted is not transcribed again in this run.
//
// At most one pass runs at a time. A pass holds the take lock from its second listing to its end,
// so no take is processed meanwhile. It blocks (file work, the speech step): run it on the blocking
// pool (start_retry_held does).
#include <memory>

#include "app/dictation/take_flow.h"

namespace velto::app::dictation {

inline constexpr std::string_view kRetriedKey = "dictation.retried";

// One pass; returns when it is done (at once when another pass runs).
void retry_held_takes(const TakeFlow& flow);
// Starts a pass on the blocking pool of the flow's run time.
void start_retry_held(std::shared_ptr<const TakeFlow> flow);

namespace detail {
// Forgets the takes whose files could not be deleted (tests).
void reset_undeleted_takes();
}  // namespace detail

}  // namespace velto::app::dictation
