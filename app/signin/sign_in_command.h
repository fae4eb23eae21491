#pragma once
// The body of the `sign_in` command, also run by the tray's sign-in entry and the signed-out start:
// it learns how this server signs people in (or which organisation answers for a work address),
// asks the server to begin a browser sign-in, records the attempt in the session and opens the
// sign-in page in the default browser. The sign-in finishes later through the deep-link callback;
// this body only starts it and says how the start went. It never fails: every failure is one of
// the outcomes, logged, and (where the page cannot say it) shown as a notification.
//
// Blocks on up to three service calls (30 s each at most): run it as a task. It takes no lock of
// its own; the session's locks are taken inside the session's calls, one at a time.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/signin/session_check.h"
#include "app/state/app_state.h"
#include "platform/app_shell.h"

namespace velto::app::signin {

enum class SignInOutcome : std::uint8_t { Browser, Address, NoOrganisation, Failed };
// "browser", "address", "noOrganisation", "failed": the command's answer.
std::string_view outcome_word(SignInOutcome outcome);

struct SignInRequest {
    std::optional<std::string> provider;
    std::optional<std::string> email;
};

struct SignInContext {
    state::AppState& state;
    signin::SessionEndUi& ui;
    // Opens an address in the default browser; the error is the opener's text.
    std::function<std::expected<void, std::string>(const std::string& address)> open_browser;
    // Shows the notification of a text key.
    std::function<void(std::string_view key)> notify_key;
};

// The context of the running program: the shell's opener and notifications.
SignInContext sign_in_context(platform::App& app, state::AppState& state, signin::SessionEndUi& ui);

SignInOutcome sign_in(SignInContext& ctx, const SignInRequest& request);

}  // namespace velto::app::signin
