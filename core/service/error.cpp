#include "core/service/error.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/base/ascii.h"
#include "core/service/helpers.h"

namespace velto::core::service {
namespace {

std::atomic<std::uint8_t> block_state{0};

std::mutex hook_mu;
std::function<void(bool)> second_factor_hook;

std::optional<nlohmann::ordered_json> body_json(std::string_view body) {
    auto r = core::base::parse_strict(body, {.reject_duplicate_keys = false});
    if (!r) return std::nullopt;
    return std::move(*r);
}

std::optional<std::string> string_member(const std::optional<nlohmann::ordered_json>& j, const char* name) {
    if (!j || !j->is_object()) return std::nullopt;
    auto it = j->find(name);
    if (it == j->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

QuotaLimit quota_limit(std::uint16_t status, const std::optional<std::string>& code,
                       const std::optional<nlohmann::ordered_json>& json) {
    std::optional<std::string> reason = string_member(json, "reason");
    if (!reason && status == 402) reason = code;
    const auto period = string_member(json, "period");
    const QuotaLimit base = period && *period == "once" ? QuotaLimit::Once : QuotaLimit::Monthly;
    if (!reason || *reason == "deferred_quota" || *reason == "transcription_minutes_exhausted") return base;
    if (*reason == "plan_daily_minutes_exceeded") return QuotaLimit::Daily;
    return QuotaLimit::Usage;
}

std::optional<std::uint64_t> retry_time(std::optional<std::uint64_t> header,
                                        const std::optional<nlohmann::ordered_json>& json) {
    if (header) return header;
    if (json && json->is_object()) {
        auto it = json->find("retryAfterSeconds");
        if (it != json->end() && it->is_number()) return ceil_seconds(it->get<double>());
    }
    return std::nullopt;
}

}  // namespace

std::string_view quota_limit_name(QuotaLimit limit) {
    switch (limit) {
        case QuotaLimit::Monthly: return "Monthly";
        case QuotaLimit::Once: return "Once";
        case QuotaLimit::Daily: return "Daily";
        case QuotaLimit::Usage: return "Usage";
    }
    return "Monthly";
}

ApiError ApiError::already_uploaded(std::optional<std::string> status) {
    ApiError e{Kind::AlreadyUploaded};
    e.status_word = std::move(status);
    return e;
}
ApiError ApiError::quota_exceeded(QuotaLimit limit) {
    ApiError e{Kind::QuotaExceeded};
    e.limit = limit;
    return e;
}
ApiError ApiError::rate_limited(std::optional<std::uint64_t> retry_after_s) {
    ApiError e{Kind::RateLimited};
    e.retry_after_s = retry_after_s;
    return e;
}
ApiError ApiError::http_status(std::uint16_t status, std::optional<std::string> code) {
    ApiError e{Kind::Http};
    e.status = status;
    e.code = std::move(code);
    return e;
}
ApiError ApiError::network(std::string text) {
    ApiError e{Kind::Network};
    e.text = std::move(text);
    return e;
}
ApiError ApiError::blocked_by(NetworkBlock kind) {
    ApiError e{Kind::Blocked};
    e.blocked = kind;
    return e;
}
ApiError ApiError::storage_blocked(NetworkBlock kind, std::string host) {
    ApiError e{Kind::StorageBlocked};
    e.blocked = kind;
    e.host = std::move(host);
    return e;
}
ApiError ApiError::decode(std::string text) {
    ApiError e{Kind::Decode};
    e.text = std::move(text);
    return e;
}
ApiError ApiError::payload_too_large(std::uint64_t byte_size, std::uint64_t max_byte_size) {
    ApiError e{Kind::PayloadTooLarge};
    e.byte_size = byte_size;
    e.max_byte_size = max_byte_size;
    return e;
}
ApiError ApiError::upload(std::string text) {
    ApiError e{Kind::Upload};
    e.text = std::move(text);
    return e;
}

namespace {

// The error codes this client knows from its services. These, and other codes of a code's shape,
// are shown (and so logged) as they came: a service may echo what it was sent (a token, a header)
// in its code field, so any other code is told by its length alone.
bool known_code(std::string_view code) {
    static constexpr std::string_view known[] = {
        "account_deleted",
        "account_deletion_in_progress",
        "account_homed_elsewhere",
        "account_not_found",
        "ai_provider_out_of_credit",
        "deferred_quota",
        "email_changed",
        "feature_not_in_plan",
        "invalid_recording_create_payload",
        "invalid_workspace_header",
        "ldap_connection_not_found",
        "ldap_desktop_code_invalid",
        "ldap_unavailable",
        "not_a_member",
        "not_found",
        "not_in_plan",
        "note_locked_free_history",
        "oidc_connection_not_found",
        "oidc_federation_not_configured",
        "oidc_federation_unavailable",
        "oidc_idp_hint_not_allowed",
        "oidc_login_failed",
        "oidc_redirect_uri_not_allowed",
        "oidc_request_state_invalid",
        "oidc_session_invalid",
        "open_sign_in_waitlisted",
        "openai_service_rate_limited",
        "password_changed",
        "permission_required",
        "plan_daily_minutes_exceeded",
        "plan_required",
        "processing_consent_reconfirmation_required",
        "recording_audio_already_uploaded",
        "recording_consent_reconfirmation_required",
        "recording_consent_required",
        "recording_consent_withdrawn",
        "recording_consent_withdrawn_during_upload",
        "recording_in_trash",
        "recording_region_not_served",
        "recording_trashed",
        "recording_upload_too_large",
        "saml_connection_not_found",
        "saml_desktop_code_invalid",
        "saml_federation_unavailable",
        "saml_login_failed",
        "server_busy",
        "session_expired",
        "session_handoff_failed",
        "session_revoked",
        "signed_out_everywhere",
        "sso_required",
        "support_reset",
        "totp_challenge_required",
        "transcription_minutes_exhausted",
        "two_factor_required",
        "two_factor_setup_required",
        "unsupported_recording_content_type",
        "usage_quota_exceeded",
        "user_not_found",
        "viewer_ai_not_included",
        "workspace_off",
    };
    return std::find(std::begin(known), std::end(known), code) != std::end(known);
}

// Whether a code this client does not know has the shape of the service's codes, and not of
// something echoed back (a token sent in place of a code): words of lower-case letters and digits
// joined by single '_' or '.', starting with a letter, at most 64 bytes, with no run of more than 4 digits and no
// word of 8 or more characters that mixes letters and digits, as tokens do. A dash never joins the
// service's words, so "sk-proj-..." is not a code.
bool looks_like_code(std::string_view code) {
    if (code.empty() || code.size() > 64 || code[0] < 'a' || code[0] > 'z') return false;
    std::size_t word = 0;
    std::size_t digit_run = 0;
    bool letters = false;
    bool digits = false;
    for (const char c : code) {
        const bool letter = c >= 'a' && c <= 'z';
        const bool digit = c >= '0' && c <= '9';
        if (c == '_' || c == '.') {
            if (word == 0) return false;
            word = digit_run = 0;
            letters = digits = false;
            continue;
        }
        if (!letter && !digit) return false;
        ++word;
        digit_run = digit ? digit_run + 1 : 0;
        letters = letters || letter;
        digits = digits || digit;
        if (digit_run > 4 || (word >= 8 && letters && digits)) return false;
    }
    return word > 0;
}

}  // namespace

std::string ApiError::display() const {
    switch (kind) {
        case Kind::Unauthorized: return "not signed in";
        case Kind::ConsentRequired: return "processing consent required";
        case Kind::AlreadyUploaded: return "the audio is already on the server";
        case Kind::QuotaExceeded: return fmt::format("usage quota exceeded ({})", quota_limit_name(limit));
        case Kind::RateLimited: return "rate limited";
        case Kind::Http:
            if (!code) return fmt::format("HTTP {}", status);
            return fmt::format("HTTP {} ({})", status, *shown_code());
        case Kind::Network: return "network error: " + text;
        case Kind::Blocked: return fmt::format("blocked by the network: {}", core::net::block_name(blocked));
        case Kind::StorageBlocked:
            return fmt::format("the network blocks the storage server {}: {}", host, core::net::block_name(blocked));
        case Kind::Decode: return "unexpected response: " + text;
        case Kind::PayloadTooLarge:
            return fmt::format("recording is too large ({} bytes, limit {})", byte_size, max_byte_size);
        case Kind::Upload: return "upload failed: " + text;
    }
    return {};
}

std::optional<std::string> ApiError::shown_code() const {
    if (!code) return std::nullopt;
    if (known_code(*code) || looks_like_code(*code)) return *code;
    return fmt::format("an unknown code of {} bytes", code->size());
}

bool ApiError::is_second_factor() const {
    return kind == Kind::Http && status == 403 && code &&
           (*code == "two_factor_required" || *code == "two_factor_setup_required" ||
            *code == "totp_challenge_required");
}

bool ApiError::is_two_factor_setup_required() const {
    return kind == Kind::Http && status == 403 && code && *code == "two_factor_setup_required";
}

bool ApiError::is_permanent() const {
    if (kind == Kind::PayloadTooLarge) return true;
    if (kind != Kind::Http || !code) return false;
    static constexpr std::string_view permanent[] = {
        "not_a_member",
        "recording_trashed",
        "recording_in_trash",
        "permission_required",
        "viewer_ai_not_included",
        "invalid_workspace_header",
        "note_locked_free_history",
        "recording_upload_too_large",
        "recording_region_not_served",
        "invalid_recording_create_payload",
        "unsupported_recording_content_type",
    };
    return std::find(std::begin(permanent), std::end(permanent), *code) != std::end(permanent);
}

bool ApiError::is_session_refused() const {
    return kind == Kind::Unauthorized ||
           (kind == Kind::Http && status == 403 && code && *code == "account_homed_elsewhere");
}

std::uint8_t network_block_state() { return block_state.load(std::memory_order_relaxed); }
void set_network_block_state(std::uint8_t value) { block_state.store(value, std::memory_order_relaxed); }
std::uint8_t block_number(std::optional<NetworkBlock> kind) {
    return kind ? static_cast<std::uint8_t>(static_cast<int>(*kind) + 1) : 0;
}

bool set_second_factor_hook(std::function<void(bool)> hook) {
    std::lock_guard lk(hook_mu);
    if (second_factor_hook) return false;
    second_factor_hook = std::move(hook);
    return true;
}

ApiError transport_error(const core::net::Error& error) {
    const auto kind = core::net::network_block_kind(error);
    set_network_block_state(block_number(kind));
    if (kind) return ApiError::blocked_by(*kind);
    auto e = ApiError::network(error.display());
    e.timed_out = error.timed_out;
    return e;
}

ApiError error_from_response(std::uint16_t status, std::optional<std::uint64_t> retry_after_s, std::string_view body) {
    const auto json = body_json(body);
    if (status == 407) {
        set_network_block_state(2);
        return ApiError::blocked_by(NetworkBlock::ProxyAuth);
    }
    if (status == 511 || ((status == 401 || status == 403 || status == 451) && !json)) {
        set_network_block_state(3);
        return ApiError::blocked_by(NetworkBlock::Refused);
    }
    set_network_block_state(0);

    std::optional<std::string> code = string_member(json, "error");
    if (code && *code == "two_factor_required" && json->is_object()) {
        auto it = json->find("enrolled");
        if (it != json->end() && it->is_boolean() && !it->get<bool>()) code = "two_factor_setup_required";
    }
    if (status == 403 && code &&
        (*code == "two_factor_required" || *code == "two_factor_setup_required" ||
         *code == "totp_challenge_required")) {
        std::function<void(bool)> hook;
        {
            std::lock_guard lk(hook_mu);
            hook = second_factor_hook;
        }
        if (hook) hook(*code == "two_factor_setup_required");
    }

    switch (status) {
        case 401: return ApiError::unauthorized();
        case 402: return ApiError::quota_exceeded(quota_limit(status, code, json));
        case 409:
            if (code && (*code == "recording_consent_required" || *code == "recording_consent_withdrawn" ||
                         *code == "recording_consent_reconfirmation_required" ||
                         *code == "recording_consent_withdrawn_during_upload" ||
                         *code == "processing_consent_reconfirmation_required"))
                return ApiError::consent_required();
            if (code && *code == "recording_audio_already_uploaded")
                return ApiError::already_uploaded(string_member(json, "status"));
            return ApiError::http_status(status, code);
        case 429:
            if (code && *code == "usage_quota_exceeded")
                return ApiError::quota_exceeded(quota_limit(status, code, json));
            return ApiError::rate_limited(retry_time(retry_after_s, json));
        case 503:
            if (code && (*code == "server_busy" || *code == "ai_provider_out_of_credit" ||
                         *code == "openai_service_rate_limited"))
                return ApiError::rate_limited(retry_time(retry_after_s, json));
            return ApiError::http_status(status, code);
        default: return ApiError::http_status(status, code);
    }
}

ApiError decode_error(const core::base::JsonError& error) {
    return ApiError::decode(
        fmt::format("{} error at line {} column {}", error.category_text(), error.line, error.column));
}

ApiError storage_transport_error(const core::net::Error& error, std::string_view host) {
    if (const auto kind = core::net::network_block_kind(error))
        return ApiError::storage_blocked(*kind, std::string(host));
    auto e = ApiError::network(error.display());
    e.timed_out = error.timed_out;
    return e;
}

ApiError storage_error_from_response(std::uint16_t status, std::string_view host,
                                     const std::optional<std::string>& content_type, std::string_view body) {
    if (status == 407) return ApiError::storage_blocked(NetworkBlock::ProxyAuth, std::string(host));
    if (status == 511) return ApiError::storage_blocked(NetworkBlock::Refused, std::string(host));
    if (status == 403 || status == 451) {
        if (looks_like_storage_reply(content_type, body)) return ApiError::http_status(status);
        return ApiError::storage_blocked(NetworkBlock::Refused, std::string(host));
    }
    return ApiError::http_status(status);
}

bool looks_like_storage_reply(const std::optional<std::string>& content_type, std::string_view body) {
    const std::string ct = base::ascii_lower(content_type.value_or(""));
    if (ct.find("xml") != std::string::npos) return true;
    std::string_view head = body.substr(0, std::min<std::size_t>(256, body.size()));
    while (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    head = base::trim_ascii(head);
    if (head.starts_with("<?xml") || head.starts_with("<Error")) return true;
    return body.empty() && ct.find("html") == std::string::npos;
}

std::optional<std::string> error_code(std::string_view body) { return string_member(body_json(body), "error"); }

bool is_account_gone_reply(std::uint16_t status, std::string_view body) {
    const auto code = error_code(body);
    if (!code) return false;
    if (*code == "account_deleted" && (status == 401 || status == 403)) return true;
    return status == 404 && (*code == "account_not_found" || *code == "user_not_found");
}

bool account_deletion_completed(std::string_view body) {
    const auto json = body_json(body);
    if (!json || !json->is_object()) return false;
    auto it = json->find("deletionState");
    if (it == json->end() || !it->is_object()) return false;
    const auto& d = *it;
    auto target = d.find("targetType");
    auto st = d.find("status");
    return target != d.end() && target->is_string() && *target == "user" && st != d.end() && st->is_string() &&
           *st == "completed";
}

std::optional<std::string> plan_display_name(const std::optional<std::string>& required_plan) {
    if (!required_plan) return std::nullopt;
    const std::string p = base::ascii_lower(base::trim_ascii(*required_plan));
    if (p == "pro") return "Pro";
    if (p == "business") return "Business";
    if (p == "enterprise") return "Enterprise";
    return std::nullopt;
}

std::optional<PlanRefusal> plan_refusal(const std::optional<CapabilityAnswer>& answer) {
    if (!answer || answer->available) return std::nullopt;
    const std::string reason = base::ascii_lower(base::trim_ascii(answer->reason.value_or("")));
    const bool has_reason = answer->reason.has_value();
    if (has_reason && (reason == "not_in_plan" || reason == "plan_required" || reason == "feature_not_in_plan"))
        return PlanRefusal{PlanRefusal::Kind::NeedsPlan, plan_display_name(answer->requiredPlan)};
    if (answer->requiredPlan && !base::trim_ascii(*answer->requiredPlan).empty())
        return PlanRefusal{PlanRefusal::Kind::NeedsPlan, plan_display_name(answer->requiredPlan)};
    if (has_reason && reason == "workspace_off") return PlanRefusal{PlanRefusal::Kind::WorkspaceOff, std::nullopt};
    return std::nullopt;
}

namespace detail {
void reset_second_factor_hook() {
    std::lock_guard lk(hook_mu);
    second_factor_hook = nullptr;
}
}  // namespace detail

}  // namespace velto::core::service
