/*
 * Forwards to the sign-in factory, so callers need not include app_ui.h.
 */
#include "app/setup/shell_ui.h"

#include "app/signin/app_ui.h"

namespace velto::app::setup {

std::shared_ptr<signin::SessionEndUi> make_shell_ui(platform::App& app) { return signin::make_app_ui(app); }

}  // namespace velto::app::setup
