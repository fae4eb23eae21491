#include "app/commands/command_ui.h"

#include "app/commands/history_commands.h"
#include "app/commands/outside.h"
#include "app/neighbours.h"
#include "app/offline/offline_watch.h"
#include "app/signin/sign_in_window.h"

namespace velto::app::commands {

void CommandUi::emit_to_home(std::string_view event) { emit_to_all(app_, event); }
void CommandUi::show_home() { neighbours().tray->open_app_window(app_); }
void CommandUi::rebuild_tray_menu() { outside()->refresh_tray(app_); }
void CommandUi::refresh_tray() { outside()->refresh_tray(app_); }
void CommandUi::mark_online() { offline::report_online(); }
void CommandUi::mark_offline(std::string_view text) { offline::report_offline(text); }
void CommandUi::notify_sign_in_error(const session::SignInError& error) {
    const bool wrapped = error.own == session::SignInError::kWrapped;
    app_.notify("velto", wrapped ? error.auth.display() : error.to_text());
}
void CommandUi::forget_sign_in_window() { signin::remember_sign_in_window(std::nullopt); }

}  // namespace velto::app::commands
