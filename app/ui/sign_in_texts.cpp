/*
 * Maps sign-in errors, refusal codes and session-end reasons to text keys, and turns a failure
 * into words in the given language. sign_in_failure_text first tries the one text that names a
 * server, then falls back to the key from sign_in_failure_key, which hands network blocks and
 * refused logins to their own mappings. Codes it doesn't know end in a general key, so there is
 * always a key to look up. Apart from this, one locked slot holds the key of the sign-out notice.
 */
#include "app/ui/sign_in_texts.h"

#include <mutex>

#include "app/ui/ui_words.h"
#include "core/auth/error.h"
#include "core/base/unicode.h"
#include "core/base/url.h"

namespace velto::app::ui {
namespace {

using AuthKind = core::auth::AuthError::Kind;
using Own = session::SignInError::Own;

struct NoticeSlot {
    std::mutex mu;
    std::optional<std::string_view> key;
};

NoticeSlot& notice_slot() {
    // Never deleted, so the slot stays usable while other static objects are destroyed at exit.
    static auto* slot = new NoticeSlot();
    return *slot;
}

std::string_view network_key(core::net::NetworkBlock block) {
    switch (block) {
        case core::net::NetworkBlock::Certificate: return "network.certificate";
        case core::net::NetworkBlock::ProxyAuth: return "network.proxyAuth";
        case core::net::NetworkBlock::Refused: return "network.refused";
    }
    return "network.refused";
}

// "host" or "host:port" of an http or https address with a host; none for anything else.
std::optional<std::string> server_text(std::string_view address) {
    const auto url = core::base::parse_absolute_url(core::base::trim_white(address));
    if (!url) return std::nullopt;
    const auto scheme = url->scheme();
    if (scheme != "http" && scheme != "https") return std::nullopt;
    if (!url->has_authority() || url->encoded_host().empty()) return std::nullopt;
    std::string out(url->encoded_host());
    const std::uint16_t default_port = scheme == "https" ? 443 : 80;
    // A port is shown only when it differs from the scheme's default: 443 with https is dropped,
    // 8443 is kept. A bare colon with no digits counts as no port.
    if (url->has_port() && !url->port().empty() && url->port_number() != default_port)
        out.append(":").append(url->port());
    return out;
}

}  // namespace

// Codes are compared exactly, case included; an absent or unknown one gives the general failure.
std::string_view login_refused_key(const std::optional<std::string>& code) {
    if (!code) return "signin.failed";
    if (*code == "sso_required") return "signin.sso";
    if (*code == "user_disabled") return "signin.disabled";
    if (*code == "email_conflict_unverified" || *code == "link_requires_additional_proof") return "signin.addressTaken";
    return "signin.failed";
}

std::string_view session_end_key(const std::optional<std::string>& reason) {
    if (!reason) return "signin.expired";
    if (*reason == "sso_required") return "signin.sso";
    if (*reason == "email_changed") return "signin.expiredEmail";
    if (*reason == "support_reset") return "signin.expiredSupport";
    if (*reason == "account_deleted") return "signin.accountDeleted";
    if (*reason == "homed_elsewhere") return "signin.homed";
    if (*reason == "password_changed") return "signin.expiredPassword";
    if (*reason == "signed_out_everywhere") return "signin.expiredEverywhere";
    return "signin.expired";
}

std::string_view sign_in_failure_key(const session::SignInError& error) {
    // The error's own kinds are settled first. auth is read only for a wrapped error or an own
    // value that no case lists.
    if (error.own != session::SignInError::kWrapped) switch (static_cast<Own>(error.own)) {
            case Own::NotSignedIn:
            case Own::NotFromThisApp: return "signin.failed";
            case Own::NoAttemptWaiting: return "signin.attemptLost";
            case Own::AddressNeeded: return "signin.address";
            case Own::NoOrganisation: return "signin.noOrganisation";
        }
    const auto& auth = error.auth;
    switch (auth.kind) {
        case AuthKind::Rejected: return "signin.failed";
        case AuthKind::ServiceUnavailable: {
            const std::string_view detail = auth.text ? std::string_view(*auth.text) : std::string_view();
            // Tested before is_retryable, so a refused TLS connection is never told to the person
            // as being offline.
            if (detail.starts_with("TLS refused: ")) return "signin.failed";
            return core::auth::is_retryable(detail) ? "signin.offline" : "signin.failed";
        }
        case AuthKind::NetworkBlocked: return network_key(auth.block);
        case AuthKind::Denied: return "signin.cancelled";
        case AuthKind::BadCallback: return "signin.failed";
        case AuthKind::NoAppSignIn:
        case AuthKind::Unavailable:
        case AuthKind::ReturnAddressRefused:
        case AuthKind::MethodNotOffered: return "signin.unavailable";
        case AuthKind::AttemptExpired: return "signin.attemptLost";
        // Here auth.text carries the refusal code, while for AccountElsewhere sign_in_failure_text
        // reads it as the server's address.
        case AuthKind::LoginRefused: return login_refused_key(auth.text);
        case AuthKind::NotOpenYet: return "signin.waitlisted";
        case AuthKind::AccountElsewhere: return "signin.homed";
        case AuthKind::SsoRequired: return "signin.sso";
        case AuthKind::SessionEnded: return "signin.failed";
    }
    return "signin.failed";
}

std::string sign_in_failure_text(std::string_view language, const session::SignInError& error) {
    // Without a usable http or https address this branch is passed over, and the text for
    // "signin.homed" is given with no server name.
    if (error.own == session::SignInError::kWrapped && error.auth.kind == AuthKind::AccountElsewhere && error.auth.text)
        if (const auto server = server_text(*error.auth.text)) {
            std::string text(ui_words::text(language, "signin.homedAt"));
            constexpr std::string_view mark = "{server}";
            // The search goes on behind the inserted server, so each mark is filled once and the
            // loop ends even if the inserted text held the mark itself.
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + server->size()))
                text.replace(at, mark.size(), *server);
            return text;
        }
    return std::string(ui_words::text(language, sign_in_failure_key(error)));
}

void set_sign_out_notice_key(std::optional<std::string_view> key) {
    auto& slot = notice_slot();
    std::lock_guard lk(slot.mu);
    // Only the view is stored, so the characters behind it must outlive the slot's use of them, as
    // string literals do. std::nullopt clears the notice.
    slot.key = key;
}

std::optional<std::string_view> sign_out_notice_key() {
    auto& slot = notice_slot();
    std::lock_guard lk(slot.mu);
    // Reading doesn't clear the key; it stays until the next set.
    return slot.key;
}

}  // namespace velto::app::ui
