/*
 * Puts sign-in errors into words and decides which are worth another try. display() gives the full
 * text, while log_text() narrows three kinds to a plain code and uses display() for the rest. The
 * retry decision partly reads the error's text, so the prefixes written where errors are made
 * ("HTTP ", "TLS refused: ", "malformed") are a contract with this code.
 */
#include "core/auth/error.h"

#include <fmt/format.h>

#include "core/base/unicode.h"

namespace velto::core::auth {
namespace {

constexpr std::string_view kNoReason = "no reason";

// A number 0..65535 written as an optional "+" and decimal digits, nothing else.
std::optional<unsigned> status_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    unsigned long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so v is at most 65,535 before the next multiplication and
        // cannot overflow however long the input is.
        if (v > 65535) return std::nullopt;
    }
    return static_cast<unsigned>(v);
}

// Only service error codes pass into logs: 1 to 64 of a-z, 0-9, "_" and space.
std::string code_or_other(std::string_view w) {
    if (w.empty() || w.size() > 64) return "other";
    for (char c : w)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ' ')) return "other";
    return std::string(w);
}

std::string_view or_no_reason(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : kNoReason;
}

}  // namespace

// The text can hold words from the server or the callback address; log_text() is the variant that
// filters them for some kinds.
std::string AuthError::display() const {
    const std::string t = text.value_or("");
    switch (kind) {
        case Kind::Rejected: return fmt::format("sign-in was rejected: {}", t);
        case Kind::ServiceUnavailable: return fmt::format("sign-in service unavailable: {}", t);
        case Kind::NetworkBlocked:
            return fmt::format("the network blocks the server: {}", core::net::block_name(block));
        case Kind::Denied: return fmt::format("sign-in was denied: {}", t);
        case Kind::BadCallback: return fmt::format("bad sign-in callback: {}", t);
        case Kind::NoAppSignIn: return "this server does not offer sign-in from the app";
        case Kind::Unavailable: return "sign-in is not available right now";
        case Kind::ReturnAddressRefused: return "the server does not accept this app's sign-in address";
        case Kind::MethodNotOffered: return "that sign-in method is not offered";
        case Kind::AttemptExpired: return "the sign-in attempt expired";
        case Kind::LoginRefused: return fmt::format("the login was refused ({})", or_no_reason(text));
        case Kind::NotOpenYet: return "velto is not open to this account yet";
        case Kind::AccountElsewhere: return "this account lives on another velto server";
        case Kind::SsoRequired: return "single sign-on is required for this account";
        case Kind::SessionEnded: return fmt::format("the session was ended ({})", or_no_reason(text));
    }
    return {};
}

std::string AuthError::log_text() const {
    const std::string_view t = text ? std::string_view(*text) : std::string_view();
    switch (kind) {
        case Kind::Rejected: return fmt::format("sign-in was rejected ({})", code_or_other(t));
        // "access_denied: User cancelled" is cut to "access_denied" before the check, since the
        // capital letter and the colon would turn the whole into "other". Without a colon the full
        // text is checked.
        case Kind::Denied: return fmt::format("sign-in was denied ({})", code_or_other(t.substr(0, t.find(':'))));
        // The fallback "no reason" gets through the filter because a space is allowed.
        case Kind::LoginRefused: return fmt::format("the login was refused ({})", code_or_other(or_no_reason(text)));
        default: return display();
    }
}

bool AuthError::is_retryable() const {
    switch (kind) {
        // A certificate block is the one kind of block that is not retried.
        case Kind::NetworkBlocked: return block != NetworkBlock::Certificate;
        case Kind::ServiceUnavailable: {
            const std::string_view t = text ? std::string_view(*text) : std::string_view();
            if (t.starts_with("TLS refused: ")) return false;
            if (t.starts_with("HTTP ")) {
                // Here 429 and everything from 500 up is retried, but not 408, which the free
                // is_retryable() does accept. Text without a readable number falls through to that
                // function.
                if (auto status = status_number(t.substr(5))) return *status == 429 || *status >= 500;
            }
            return auth::is_retryable(t);
        }
        default: return false;
    }
}

// Judges bare text. An "HTTP " text needs a valid number, so "HTTP 503" is retried and "HTTP abc"
// is not.
bool is_retryable(std::string_view text) {
    if (text.starts_with("HTTP ")) {
        const auto status = status_number(core::base::trim_white(text.substr(5)));
        if (!status) return false;
        return *status == 408 || *status == 429 || (*status >= 500 && *status <= 599);
    }
    if (text.starts_with("malformed")) return false;
    if (text.starts_with("no secure random")) return false;
    // Unknown text, even an empty one, counts as a passing failure, so a new permanent error needs
    // its own prefix above.
    return true;
}

std::optional<std::string> sign_out_reason(std::string_view text) {
    for (std::string_view word : {"password_changed", "email_changed", "support_reset", "signed_out_everywhere"})
        if (text == word) return std::string(word);
    // An unknown word is dropped, so server text outside the list never reaches the caller.
    return std::nullopt;
}

}  // namespace velto::core::auth
