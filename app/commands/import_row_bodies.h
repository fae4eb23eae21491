#pragma once
// The bodies of the home window's two commands on an import row: remove it from this PC, try it
// again. Each reads its arguments and hands the window's label and the application record on.
#include "app/commands/args.h"
#include "app/commands/wrappers.h"

namespace velto::app::commands {

Answer velto_import_remove_body(Args& a);
Answer velto_import_open_body(Args& a);
Answer velto_import_try_again_body(Args& a);

}  // namespace velto::app::commands
