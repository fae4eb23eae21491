#pragma once
// The bodies of the Your velto page's key hand-over commands: the hand-over to this PC (start,
// wait, digits) and the give to another device (read, send, cancel). Each reads its arguments and
// hands the page's web view and the application record to the hand-over or the giving.
#include "app/commands/args.h"
#include "app/commands/wrappers.h"

namespace velto::app::commands {

Answer velto_handover_start_body(Args& a);
Answer velto_handover_wait_body(Args& a);
Answer velto_handover_digits_body(Args& a);
Answer velto_give_read_body(Args& a);
Answer velto_give_send_body(Args& a);
Answer velto_give_cancel_body(Args& a);

}  // namespace velto::app::commands
