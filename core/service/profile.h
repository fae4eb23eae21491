#pragma once
// The account's onboarding answers and transcription languages: the request bodies, the clean-up
// of what the interface hands over, and the three requests.
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/service/client.h"
#include "core/service/records.h"

namespace velto::core::service {

using core::service::ApiClient;
using core::service::ApiError;

// {"<field>": value} for one of the five onboarding fields, or none when the field or the values
// are refused.
std::optional<nlohmann::ordered_json> onboarding_answer_body(std::string_view field,
                                                             const std::vector<std::string>& values);

// At most four distinct two-letter lower-case codes, "no" and "nn" read as "nb".
std::vector<std::string> normalize_account_languages(const std::vector<std::string>& codes);

// {"transcriptionLanguages": [...normalised codes]}.
nlohmann::ordered_json transcription_languages_body(const std::vector<std::string>& codes);

// GET /v1/me/profile.
std::expected<core::service::ProfileAnswer, ApiError> get_profile(const ApiClient& client, std::string_view token);
// PATCH /v1/me/profile with an onboarding answer body; the reply must be JSON.
std::expected<void, ApiError> patch_profile(const ApiClient& client, std::string_view token,
                                            const nlohmann::ordered_json& body);
// PATCH /v1/me/preferences with a body; the reply must be JSON.
std::expected<void, ApiError> patch_preferences(const ApiClient& client, std::string_view token,
                                                const nlohmann::ordered_json& body);

}  // namespace velto::core::service
