#pragma once
// The first-run questionnaire's commands: read the account's onboarding answers, save one answer,
// and save the account's transcription languages (keeping the first usable one as this PC's
// meeting language for that account). The bodies block on the service; the dispatcher runs each
// invocation as a task.
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/session.h"
#include "core/service/client.h"
#include "core/settings/shared.h"

namespace velto::app::onboarding {

// What the commands use of the shared application state.
struct SetupContext {
    const session::Session& session;
    const core::service::ApiClient& api;  // without a workspace id
    core::settings::SharedSettings& settings;
};

// Failure texts are text keys of the interface texts.
inline constexpr std::string_view kSignInFirst = "error.signInFirst";
inline constexpr std::string_view kSaveFailed = "setup.saveFailed";

std::optional<std::string> signed_in_token(const SetupContext& ctx);

// The answers object {"role", "workType", "industry", "seniority", "useCases"}, or null on any failure.
nlohmann::ordered_json onboarding_profile(const SetupContext& ctx);

std::expected<void, std::string> save_onboarding_answer(const SetupContext& ctx, std::string_view owner,
                                                        std::string_view field, const std::vector<std::string>& values);

std::expected<void, std::string> save_account_languages(const SetupContext& ctx, const std::vector<std::string>& codes,
                                                        std::string_view owner_id);

// Keeps the meeting language picked from the codes for the owner, when the owner is signed in.
void keep_account_languages(const SetupContext& ctx, std::string_view owner_id, const std::vector<std::string>& codes);

}  // namespace velto::app::onboarding
