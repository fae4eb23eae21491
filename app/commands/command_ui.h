#pragma once
// The interface side of the sign-in and sign-out flows as the running program has it so far: events
// to every window, the home window, the tray and the offline state. Parts that are not built yet
// (web windows) keep the flows' do-nothing defaults.
#include "app/signin/session_check.h"
#include "platform/app_shell.h"

namespace velto::app::commands {

class CommandUi final : public signin::SessionEndUi {
public:
    explicit CommandUi(platform::App& app) : app_(app) {}
    void emit_to_home(std::string_view event) override;
    void show_home() override;
    void rebuild_tray_menu() override;
    void refresh_tray() override;
    void mark_online() override;
    void mark_offline(std::string_view text) override;
    // The failure's sentence as a notification titled "velto".
    void notify_sign_in_error(const session::SignInError& error) override;
    void forget_sign_in_window() override;

private:
    platform::App& app_;
};

}  // namespace velto::app::commands
