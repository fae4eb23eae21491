#include "app/commands/consent.h"

#include "app/commands/command_sides.h"
#include "app/commands/wrappers.h"
#include "app/dictation/take_queries.h"
#include "app/errors/error_kinds.h"
#include "app/meeting/finishing_ops.h"
#include "app/signin/app_ui.h"
#include "app/signin/session_check.h"
#include "app/ui/home_signals.h"
#include "app/ui/ui_language.h"
#include "core/meeting/consent_confirmation.h"
#include "core/service/send.h"

namespace velto::app::commands {
namespace {

// The failure text of a service call; a refused session starts the session check, whose end
// reaches the pages, the tray and the web windows.
std::string refused(platform::App& app, const std::shared_ptr<state::AppState>& state, const std::string& token,
                    const core::service::ApiError& e) {
    if (e.is_session_refused())
        signin::spawn_session_check(state, token, state::command_runtime(), signin::make_app_ui(app));
    return errors::debug(e);
}

}  // namespace

std::expected<void, std::string> grant_consent(platform::App& app, const std::shared_ptr<state::AppState>& state) {
    const auto user = state->session->signed_in_user();
    if (!user) return std::unexpected(std::string(kNotSignedIn));
    const auto token = state->session->token_for_user(user->id);
    if (!token) return std::unexpected(std::string(kNotSignedIn));
    core::settings::Settings settings;
    {
        std::lock_guard lk(state->settings->lock);
        settings = state->settings->record;
    }
    auto out = command_sides();
    const std::string language = ui::text_language(settings, user->id);

    const Json body = {{"confirmationSource", "desktop_onboarding"},
                       {"confirmed", true},
                       {"jurisdictionContext", "app"},
                       {"languageCode", language},
                       {"reconfirmAfterWithdrawal", true}};
    auto granted = state->api->post_json<ConsentGrant>(*token, "/v1/me/processing-consent", body);
    if (!granted) return std::unexpected(refused(app, state, *token, granted.error()));

    platform::App* handle = &app;
    state::command_runtime().spawn_blocking(
        [out, handle, person = user->id, language] { out->retry_held_dictations(*handle, person, language); });
    // The uploads waiting for the person's agreement go now, with it.
    state::command_runtime().spawn_blocking([state, person = user->id, language] {
        core::meeting::RetryConfirmation retry{person, language};
        meeting::finishing_ops()->upload_pending(*state, meeting::PassOrigin::Retry, &retry);
    });
    return {};
}

std::optional<std::string> consent_active(platform::App& app, const std::shared_ptr<state::AppState>& state) {
    const auto user = state->session->signed_in_user();
    if (!user) return std::nullopt;
    const auto token = state->session->token_for_user(user->id);
    if (!token) return std::nullopt;
    const auto read = state->api->processing_consent(*token);
    if (!read && read.error().is_session_refused())
        signin::spawn_session_check(state, *token, state::command_runtime(), signin::make_app_ui(app));
    const bool active = read && read->second.state == "active";

    core::settings::Settings settings;
    {
        std::lock_guard lk(state->settings->lock);
        settings = state->settings->record;
    }
    auto out = command_sides();
    platform::App* handle = &app;
    dictation::retry_held_soon(*state, active ? dictation::RetryAlways::Yes : dictation::RetryAlways::No, [&] {
        state::command_runtime().spawn_blocking(
            [out, handle, person = user->id, language = ui::text_language(settings, user->id)] {
                out->retry_held_dictations(*handle, person, language);
            });
    });

    if (!read) return std::nullopt;
    if (active) return std::string("active");
    const auto& consent = read->second;
    if (consent.state == "not_granted" && !consent.lastWithdrawalAt) return std::string("not_granted");
    return std::string("off");
}

std::expected<bool, std::string> withdraw_consent(platform::App& app, const std::shared_ptr<state::AppState>& state) {
    const auto user = state->session->signed_in_user();
    if (!user) return std::unexpected(std::string(kNotSignedIn));
    const auto token = state->session->token_for_user(user->id);
    if (!token) return std::unexpected(std::string(kNotSignedIn));
    const Json body = {{"confirmed", true}};
    auto withdrawn =
        state->api->post_json<core::service::ConsentState>(*token, "/v1/me/processing-consent/withdraw", body);
    if (!withdrawn) return std::unexpected(refused(app, state, *token, withdrawn.error()));
    ui::tell_pending_changed(app);
    return withdrawn->state == "active";
}

}  // namespace velto::app::commands
