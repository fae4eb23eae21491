#pragma once
// One voice edit from the end of listening to its end: hear the instruction and settle the
// selection, choose the rewriters, let them rewrite in turn until one gives a usable answer, check
// the answer, and put it back. Every way out leaves the indicator in one final state and changes
// the selected text at most once. Only one run works at a time: a run that finds another working
// ends at once. Neither the selection, the instruction nor the answer is ever logged.
//
// Blocking (transcription, rewrites up to 30 s locally and 180 s in the cloud, the paste): the loop
// spawns each run on the blocking pool.
#include <expected>
#include <string>

#include "app/voice_edit/edit_flow.h"
#include "app/voice_edit/edit_take.h"
#include "app/voice_edit/rewrite_choice.h"

namespace velto::app::voice_edit {

// The final text of the first rewriter that gave a usable one, or the last error; logs one line
// per rewriter tried.
std::expected<std::string, core::transform::TransformError> rewrite_in_turn(const EditFlow& flow,
                                                                            const Rewriters& rewriters,
                                                                            const std::string& selection,
                                                                            const std::string& instruction);

void run(const EditFlow& flow, EditTake take);

}  // namespace velto::app::voice_edit
