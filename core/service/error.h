#pragma once
// The one error type of every service call, and the rules that turn a failed request or an error
// reply into it. Also the process-wide network-block state and the second-factor hook.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/strict_json.h"
#include "core/net/http.h"
#include "core/net/http_client.h"

namespace velto::core::service {

using core::net::NetworkBlock;

enum class QuotaLimit { Monthly, Once, Daily, Usage };
std::string_view quota_limit_name(QuotaLimit limit);

struct ApiError {
    enum class Kind {
        Unauthorized,
        ConsentRequired,
        AlreadyUploaded,
        QuotaExceeded,
        RateLimited,
        Http,
        Network,
        Blocked,
        StorageBlocked,
        Decode,
        PayloadTooLarge,
        Upload,
    };
    Kind kind = Kind::Network;
    std::optional<std::string> status_word;        // AlreadyUploaded: the reply's "status"
    QuotaLimit limit = QuotaLimit::Monthly;        // QuotaExceeded
    std::optional<std::uint64_t> retry_after_s;    // RateLimited
    std::uint16_t status = 0;                      // Http
    std::optional<std::string> code;               // Http
    std::string text;                              // Network, Decode, Upload
    bool timed_out = false;                        // Network: the request's time limit ran out
    NetworkBlock blocked = NetworkBlock::Refused;  // Blocked, StorageBlocked
    std::string host;                              // StorageBlocked
    std::uint64_t byte_size = 0;                   // PayloadTooLarge
    std::uint64_t max_byte_size = 0;               // PayloadTooLarge

    static ApiError unauthorized() { return {Kind::Unauthorized}; }
    static ApiError consent_required() { return {Kind::ConsentRequired}; }
    static ApiError already_uploaded(std::optional<std::string> status);
    static ApiError quota_exceeded(QuotaLimit limit);
    static ApiError rate_limited(std::optional<std::uint64_t> retry_after_s);
    static ApiError http_status(std::uint16_t status, std::optional<std::string> code = std::nullopt);
    static ApiError network(std::string text);
    static ApiError blocked_by(NetworkBlock kind);
    static ApiError storage_blocked(NetworkBlock kind, std::string host);
    static ApiError decode(std::string text);
    static ApiError payload_too_large(std::uint64_t byte_size, std::uint64_t max_byte_size);
    static ApiError upload(std::string text);

    std::string display() const;
    // The service's code as it may be shown and logged: the code itself when it is one this client
    // knows or has the shape of one, else "an unknown code of N bytes" (it may be an echoed secret).
    // None without a code.
    std::optional<std::string> shown_code() const;
    bool is_second_factor() const;
    // HTTP 403 with exactly the code "two_factor_setup_required".
    bool is_two_factor_setup_required() const;
    bool is_permanent() const;
    bool is_session_refused() const;
    bool operator==(const ApiError&) const = default;
};

// The process-wide network-block state: 0 none, 1 certificate, 2 proxy authentication, 3 refused.
std::uint8_t network_block_state();
void set_network_block_state(std::uint8_t value);
std::uint8_t block_number(std::optional<NetworkBlock> kind);

// The second-factor hook: true when a second factor must first be set up, false when a one-time
// code is owed. Set once; later calls change nothing (false).
bool set_second_factor_hook(std::function<void(bool)> hook);

ApiError transport_error(const core::net::Error& error);
ApiError error_from_response(std::uint16_t status, std::optional<std::uint64_t> retry_after_s, std::string_view body);
ApiError decode_error(const core::base::JsonError& error);
ApiError storage_transport_error(const core::net::Error& error, std::string_view host);
ApiError storage_error_from_response(std::uint16_t status, std::string_view host,
                                     const std::optional<std::string>& content_type, std::string_view body);
bool looks_like_storage_reply(const std::optional<std::string>& content_type, std::string_view body);

std::optional<std::string> error_code(std::string_view body);
bool is_account_gone_reply(std::uint16_t status, std::string_view body);
bool account_deletion_completed(std::string_view body);

// Why the live-transcript capability is refused.
struct PlanRefusal {
    enum class Kind { NeedsPlan, WorkspaceOff };
    Kind kind = Kind::NeedsPlan;
    std::optional<std::string> plan;  // NeedsPlan: "Pro", "Business" or "Enterprise"
    bool operator==(const PlanRefusal&) const = default;
};
struct CapabilityAnswer {
    bool available = false;
    std::optional<std::string> reason;
    std::optional<std::string> requiredPlan;
};
std::optional<PlanRefusal> plan_refusal(const std::optional<CapabilityAnswer>& answer);
std::optional<std::string> plan_display_name(const std::optional<std::string>& required_plan);

// Test-only: not part of the interface.
namespace detail {
void reset_second_factor_hook();
}  // namespace detail

}  // namespace velto::core::service
