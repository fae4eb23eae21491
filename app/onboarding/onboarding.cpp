#include "app/onboarding/onboarding.h"

#include "core/base/log.h"
#include "core/meeting/language.h"
#include "core/service/profile.h"
#include "core/settings/settings_file.h"

namespace velto::app::onboarding {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::setup";

nlohmann::ordered_json answers_object(const core::service::OnboardingProfile& p) {
    auto text = [](const std::optional<std::string>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["role"] = text(p.role);
    out["workType"] = text(p.workType);
    out["industry"] = text(p.industry);
    out["seniority"] = text(p.seniority);
    out["useCases"] = p.useCases;
    return out;
}

}  // namespace

std::optional<std::string> signed_in_token(const SetupContext& ctx) {
    const auto user = ctx.session.signed_in_user();
    if (!user) return std::nullopt;
    return ctx.session.token_for_user(user->id);
}

nlohmann::ordered_json onboarding_profile(const SetupContext& ctx) {
    const auto token = signed_in_token(ctx);
    if (!token) return nullptr;
    auto answer = core::service::get_profile(ctx.api, *token);
    if (!answer) {
        core::base::log_info(kTarget, "setup: the profile could not be read: {}", answer.error().display());
        return nullptr;
    }
    return answers_object(answer->profile);
}

std::expected<void, std::string> save_onboarding_answer(const SetupContext& ctx, std::string_view owner,
                                                        std::string_view field,
                                                        const std::vector<std::string>& values) {
    const auto token = ctx.session.token_for_user(owner);
    if (!token) return std::unexpected(std::string(kSignInFirst));
    const auto body = core::service::onboarding_answer_body(field, values);
    std::expected<void, core::service::ApiError> sent =
        body ? core::service::patch_profile(ctx.api, *token, *body)
             : std::unexpected(core::service::ApiError::decode("not an answer setup asks for"));
    if (!sent) {
        core::base::log_info(kTarget, "setup: an answer was not saved: {}", sent.error().display());
        return std::unexpected(std::string(kSaveFailed));
    }
    return {};
}

std::expected<void, std::string> save_account_languages(const SetupContext& ctx, const std::vector<std::string>& codes,
                                                        std::string_view owner_id) {
    const auto user = ctx.session.signed_in_user();
    if (!user) return std::unexpected(std::string(kSignInFirst));
    if (user->id != owner_id) {
        core::base::log_info(kTarget, "setup: my languages were not saved: another person is signed in now");
        return std::unexpected(std::string(kSaveFailed));
    }
    const auto token = ctx.session.token_for_user(owner_id);
    if (!token) return std::unexpected(std::string(kSignInFirst));
    auto sent = core::service::patch_preferences(ctx.api, *token, core::service::transcription_languages_body(codes));
    if (!sent) {
        core::base::log_info(kTarget, "setup: my languages were not saved: {}", sent.error().display());
        return std::unexpected(std::string(kSaveFailed));
    }
    // The codes as the interface sent them, not the normalised list.
    keep_account_languages(ctx, owner_id, codes);
    return {};
}

void keep_account_languages(const SetupContext& ctx, std::string_view owner_id, const std::vector<std::string>& codes) {
    std::lock_guard lk(ctx.settings.lock);
    const auto user = ctx.session.signed_in_user();
    const std::optional<std::string> signed_in_id = user ? std::optional(user->id) : std::nullopt;
    const auto picked = core::meeting::pick_language(codes);
    const core::settings::Settings previous = ctx.settings.record;
    if (!core::meeting::keep_language_for(ctx.settings.record, signed_in_id, owner_id, picked)) return;
    auto saved = core::settings::save(ctx.settings.record, ctx.settings.path,
                                      core::settings::SaveHint{&previous, {"meetingLanguage", "meetingLanguageFor"}});
    if (!saved)
        core::base::log_warn(kTarget, "setup: the recording language is not in this PC's file yet: {}",
                             saved.error().text());
}

}  // namespace velto::app::onboarding
