#pragma once
// The bodies of the recorder test page's 21 commands, each a thin call of the recorder services on
// the blocking pool. Their answers are the fields the page reads; a failure is one sentence.
#include "app/commands/args.h"
#include "app/commands/wrappers.h"

namespace velto::app::recorder_test {

using commands::Answer;
using commands::Args;

// Bluetooth, scan and the page's start.
Answer info_body(Args& a);
Answer bt_check_body(Args& a);
Answer bt_open_settings_body(Args& a);
Answer scan_body(Args& a);

// The test section's own link.
Answer link_check_body(Args& a);
Answer connect_body(Args& a);
Answer pair_only_body(Args& a);
Answer list_body(Args& a);
Answer fetch_body(Args& a);
Answer disconnect_body(Args& a);
Answer release_body(Args& a);

// The key hand-over: receive and give.
Answer key_start_body(Args& a);
Answer key_wait_body(Args& a);
Answer key_confirm_body(Args& a);
Answer key_cancel_body(Args& a);
Answer give_read_body(Args& a);
Answer give_send_body(Args& a);
Answer give_cancel_body(Args& a);

// A new recorder's set-up.
Answer new_prepare_body(Args& a);
Answer new_finish_body(Args& a);
Answer new_cancel_body(Args& a);
// Gives a prepared set-up's reservation back (the window closed).
void give_back_prepared();

}  // namespace velto::app::recorder_test
