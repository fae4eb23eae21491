#pragma once
// The bodies of the recording bar's presses (`velto_record_pause`, `velto_record_resume`,
// `velto_record_end`): they hand the invoking window's label and the application handle to take
// control, and answer null or the failure's text.
#include "app/commands/args.h"
#include "app/commands/wrappers.h"

namespace velto::app::commands {

Answer velto_record_pause_body(Args& a);
Answer velto_record_resume_body(Args& a);
Answer velto_record_end_body(Args& a);

}  // namespace velto::app::commands
