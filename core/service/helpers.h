#pragma once
// Small pure helpers of the service calls: path segments, the service's time stamps, identifier
// form, audio digests, Retry-After, one request body and the tidying of account preferences.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/record.h"
#include "core/net/http.h"

namespace velto::core::service {

// The text as one URL path segment.
std::string encode_path_segment(std::string_view text);

// Milliseconds since 1970 of a UTC time stamp ending in "Z" or "+00:00"; none when malformed.
std::optional<std::uint64_t> parse_timestamp_ms(std::string_view text);
// "YYYY-MM-DDTHH:MM:SS.mmmZ"; none from the year 10000 on.
std::optional<std::string> format_timestamp_ms(std::uint64_t ms);
inline std::optional<std::string> utc_millis_text(std::uint64_t ms) { return format_timestamp_ms(ms); }

bool is_uuid(std::string_view text);

// Whole seconds of a Retry-After value given as a number (an HTTP date gives none).
std::optional<std::uint64_t> retry_after_value(std::string_view value);
std::optional<std::uint64_t> retry_after_header(const core::net::Headers& headers);

// Whether the person acknowledged the recording notice; without it the body is empty.
enum class NoticeAck { No, Yes };
nlohmann::ordered_json recording_notice_ack_body(NoticeAck ack, std::string_view surface);

// The account's general preferences.
struct AccountPreferences {
    std::optional<std::string> appLanguage;
    std::optional<std::string> timeZone;
    std::optional<std::string> weekStart;
    std::optional<bool> veltoAutoImport;
    std::optional<bool> veltoRemoveOnceSaved;
    static constexpr auto fields() {
        using namespace core::base;
        return std::make_tuple(optional("appLanguage", &AccountPreferences::appLanguage),
                               optional("timeZone", &AccountPreferences::timeZone),
                               optional("weekStart", &AccountPreferences::weekStart),
                               optional("veltoAutoImport", &AccountPreferences::veltoAutoImport),
                               optional("veltoRemoveOnceSaved", &AccountPreferences::veltoRemoveOnceSaved));
    }
    bool operator==(const AccountPreferences&) const = default;
};

AccountPreferences clean_preferences(AccountPreferences prefs);

// Round a non-negative finite number up to whole seconds, saturating at the 64-bit range.
std::uint64_t ceil_seconds(double value);

}  // namespace velto::core::service
