/*
 * Points the interface opener at the screens window and ignores what the setter returns.
 */
#include "app/setup/screens_setup.h"

#include "app/local_web/screens_window.h"
#include "app/windows/interface_opener.h"

namespace velto::app::setup {
void install_screens_window() { (void)windows::set_interface_opener(local_web::open_screens_window); }

}  // namespace velto::app::setup
