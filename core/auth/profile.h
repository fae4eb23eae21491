#pragma once
// The two calls that work with a session token: who it belongs to (GET /v1/me, 30 s) and ending
// its session at the service (5 s, never fails: every problem reads as "not told"). Neither logs
// the token. Both block; run them on the run time's blocking pool.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string_view>

#include "core/auth/client.h"
#include "core/auth/user.h"

namespace velto::core::auth {

enum class RevokeOutcome : std::uint8_t { Revoked, AlreadyEnded, NotTold };

inline constexpr std::chrono::seconds kSignOutTimeout{5};

std::expected<User, AuthError> fetch_me(const AuthClient& client, std::string_view token);
// Reads a successful /v1/me answer.
std::expected<User, AuthError> user_from_answer(const Json& answer);

RevokeOutcome sign_out(const AuthClient& client, std::string_view token);

}  // namespace velto::core::auth
