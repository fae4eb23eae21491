#pragma once
// The bodies of the recorder import's switch and rows commands: each reads its arguments and hands
// the calling webview, the application record and this PC's import switch to the import.
#include "app/commands/args.h"
#include "app/commands/wrappers.h"

namespace velto::app::commands {

Answer velto_import_automatic_body(Args& a);
Answer velto_import_set_automatic_body(Args& a);
Answer velto_import_set_remove_once_saved_body(Args& a);
Answer velto_import_rows_body(Args& a);

}  // namespace velto::app::commands
