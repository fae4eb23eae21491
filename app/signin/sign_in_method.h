#pragma once
// The way the person chose to sign in, kept for the usage event that a finished sign-in sends. One
// process-wide slot with its own lock, held only for a copy; nothing here waits.
#include <optional>
#include <string>
#include <string_view>

namespace velto::app::signin {

// "sso" when an address was given, else "apple" or "google" when the provider is exactly that
// text, else "code".
enum class AddressGiven : bool { No, Yes };
std::string_view sign_in_method(const std::optional<std::string>& provider, AddressGiven address);
void remember_sign_in_method(std::string_view method);
std::optional<std::string> remembered_sign_in_method();
// The usage event "signin_completed" with the remembered method ("code" when no sign-in started in
// this run).
void track_sign_in_completed();

}  // namespace velto::app::signin
