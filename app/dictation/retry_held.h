#pragma once
// The retry pass of held takes: takes held on disk because the person had not agreed to processing
// are turned into text once they have. A pass takes the signed-in person's held takes oldest first,
// transcribes each through the speech step, keeps the text like any finished dictation and deletes
// the file. The first failing speech step ends the pass (the rest wait for the next one). A take is
// set aside as done before its text is kept (keep_held_once), so that its text is kept once even
// when its file cannot be deleted; such a file goes at the next pass or try.
//
// At most one pass runs at a time. A pass holds the take lock from its second listing to its end,
// so no take is processed meanwhile. It blocks (file work, the speech step): run it on the blocking
// pool (start_retry_held does).
#include <functional>
#include <memory>
#include <string_view>

#include "app/dictation/take_flow.h"
#include "core/dictation_held/held_takes.h"

namespace velto::app::dictation {

inline constexpr std::string_view kRetriedKey = "dictation.retried";

// One pass; returns when it is done (at once when another pass runs).
void retry_held_takes(const TakeFlow& flow);
// Starts a pass on the blocking pool of the flow's run time.
void start_retry_held(std::shared_ptr<const TakeFlow> flow);

// The file operations of the context's held takes.
core::store::FileOps& held_file_ops(const DictationContext& context);

// Keeps the text of a held take of either kind at most once (core::dictation_held::keep_once):
// `keep` keeps it and answers true, or declines and answers false. False when the take could not
// be set aside: nothing was kept and it stays. What stays on disk is logged under `log_target`.
bool keep_held_once(const DictationContext& context, std::string_view person_id,
                    const core::dictation_held::HeldTake& take, core::dictation_held::HeldKind kind,
                    std::string_view log_target, const std::function<bool()>& keep);
// Removes the files of the person's takes set aside as done that could not be deleted before.
void tidy_done_takes(const DictationContext& context, std::string_view person_id);

}  // namespace velto::app::dictation
