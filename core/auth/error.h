#pragma once
// The one error of every sign-in operation, with the sentence each kind shows, a short form for
// logs and usage reports that keeps only the service's error codes, and the two judgements of
// whether a failure is worth trying again (on the error itself, or on a text a caller kept instead
// of the error). Pure values: no locks, no waiting.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/http_client.h"

namespace velto::core::auth {

using core::net::NetworkBlock;

struct AuthError {
    // The order is part of the contract: the application's own sign-in error repeats these kinds
    // first, in this order.
    enum class Kind : std::uint8_t {
        Rejected,
        ServiceUnavailable,
        NetworkBlocked,
        Denied,
        BadCallback,
        NoAppSignIn,
        Unavailable,
        ReturnAddressRefused,
        MethodNotOffered,
        AttemptExpired,
        LoginRefused,
        NotOpenYet,
        AccountElsewhere,
        SsoRequired,
        SessionEnded,
    };

    Kind kind = Kind::ServiceUnavailable;
    // Rejected, ServiceUnavailable, Denied, BadCallback: always present. LoginRefused: the reason,
    // SessionEnded: the reason word, AccountElsewhere: the web base address; each may be absent.
    std::optional<std::string> text;
    NetworkBlock block = NetworkBlock::Refused;  // NetworkBlocked

    static AuthError rejected(std::string code) { return {Kind::Rejected, std::move(code)}; }
    static AuthError service_unavailable(std::string text) { return {Kind::ServiceUnavailable, std::move(text)}; }
    static AuthError network_blocked(NetworkBlock kind) { return {Kind::NetworkBlocked, std::nullopt, kind}; }
    static AuthError denied(std::string text) { return {Kind::Denied, std::move(text)}; }
    static AuthError bad_callback(std::string text) { return {Kind::BadCallback, std::move(text)}; }
    static AuthError of(Kind kind, std::optional<std::string> text = std::nullopt) { return {kind, std::move(text)}; }

    // The sentence shown to the person.
    std::string display() const;
    // The same for logs, with any text that is not an error code reduced to "other".
    std::string log_text() const;
    bool is_retryable() const;
    bool operator==(const AuthError&) const = default;
};

// Whether a kept failure text is worth trying again. It differs from AuthError::is_retryable on
// purpose: a kept "HTTP 408" is retried, and only 500 to 599 count as server failures.
bool is_retryable(std::string_view text);

// The text when it is one of the four reasons the service gives for ending every session.
std::optional<std::string> sign_out_reason(std::string_view text);

}  // namespace velto::core::auth
