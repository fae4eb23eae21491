#pragma once
// The bodies of the Your velto page's connect-flow commands: each reads its arguments and hands
// the page's web view and the application record to the flow.
#include "app/commands/args.h"
#include "app/commands/wrappers.h"

namespace velto::app::commands {

Answer velto_flow_state_body(Args& a);
Answer velto_flow_cancel_body(Args& a);
Answer velto_flow_forget_body(Args& a);
Answer velto_flow_link_body(Args& a);
Answer velto_flow_pick_body(Args& a);
Answer velto_flow_confirm_body(Args& a);
Answer velto_flow_try_again_body(Args& a);
Answer velto_flow_old_pairings_body(Args& a);
Answer velto_own_erase_body(Args& a);
Answer velto_move_ask_body(Args& a);
Answer velto_move_state_body(Args& a);

}  // namespace velto::app::commands
