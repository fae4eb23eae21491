#pragma once
// The texts of sign-in failures and of session ends: which catalogue key each failure kind, each
// refusal code and each reason the service gives for ending the session gets, the text of a failure
// (the server address filled in for an account that lives on another server), and the key of the
// notice the home page shows after the service ended the session for a deleted account or a changed
// address.
//
// The key functions hold no state. The notice key is one process-wide slot behind its own lock,
// held only to read or write it.
#include <optional>
#include <string>
#include <string_view>

#include "app/session/session.h"

namespace velto::app::ui {

// The catalogue key of a failed sign-in; a static text.
std::string_view sign_in_failure_key(const session::SignInError& error);
// The key of a refused login by its refusal code (compared exactly); "signin.failed" for any other.
std::string_view login_refused_key(const std::optional<std::string>& code);
// The key of a session the service ended, by its reason; "signin.expired" for none or any other.
std::string_view session_end_key(const std::optional<std::string>& reason);
// The text of a failed sign-in in the language: "signin.homedAt" with the server's host (and a port
// that is not the scheme's default) for an account on another server whose address reads as an
// http or https address with a host; else the text of the failure's key.
std::string sign_in_failure_text(std::string_view language, const session::SignInError& error);

// The key of the notice the home page shows after the session ended ("signin.expiredEmail" or
// "signin.accountDeleted"); none when there is nothing to tell.
void set_sign_out_notice_key(std::optional<std::string_view> key);
std::optional<std::string_view> sign_out_notice_key();

}  // namespace velto::app::ui
