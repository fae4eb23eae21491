#include "app/commands/consent.h"

#include "app/commands/error_kinds.h"
#include "app/commands/outside.h"
#include "app/commands/wrappers.h"
#include "app/signin/app_ui.h"
#include "app/signin/session_check.h"
#include "core/service/send.h"

namespace velto::app::commands {

std::expected<void, std::string> grant_consent(platform::App& app, const std::shared_ptr<AppState>& state) {
    const auto user = state->session->signed_in_user();
    if (!user) return std::unexpected(std::string(kNotSignedIn));
    const auto token = state->session->token_for_user(user->id);
    if (!token) return std::unexpected(std::string(kNotSignedIn));
    core::settings::Settings settings;
    {
        std::lock_guard lk(state->settings->lock);
        settings = state->settings->record;
    }
    auto out = outside();
    const std::string language = out->text_language(settings, user->id);

    const Json body = {{"confirmationSource", "desktop_onboarding"},
                       {"confirmed", true},
                       {"jurisdictionContext", "app"},
                       {"languageCode", language},
                       {"reconfirmAfterWithdrawal", true}};
    auto granted = state->api->post_json<ConsentGrant>(*token, "/v1/me/processing-consent", body);
    if (!granted) {
        const auto& e = granted.error();
        if (e.kind == core::service::ApiError::Kind::Unauthorized ||
            (e.kind == core::service::ApiError::Kind::Http && e.status == 403 &&
             e.code == std::optional<std::string>("account_homed_elsewhere")))
            // A session the check ends reaches the pages, the tray and the web windows.
            signin::spawn_session_check(state, *token, command_runtime(), signin::make_app_ui(app));
        return std::unexpected(debug(e));
    }

    platform::App* handle = &app;
    command_runtime().spawn_blocking(
        [out, handle, person = user->id, language] { out->retry_held_dictations(*handle, person, language); });
    command_runtime().spawn_blocking([out, handle] { out->upload_pending(*handle, AskedByPerson::No); });
    return {};
}

}  // namespace velto::app::commands
