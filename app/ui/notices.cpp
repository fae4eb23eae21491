#include "app/ui/notices.h"

#include <mutex>

#include "app/session/removal_queue.h"
#include "app/state/app_state.h"
#include "app/ui/indicator.h"
#include "app/ui/sign_in_texts.h"
#include "app/ui/ui_language.h"
#include "app/ui/ui_words.h"
#include "app/ui/web_window.h"
#include "core/base/log.h"
#include "core/settings/settings_file.h"
#include "platform/ui_languages.h"

namespace velto::app::ui {

void notify_sign_in_error(platform::App& app, const session::SignInError& error) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    app.notify(std::string(kProductName), fill_marks(*state, sign_in_failure_text(text_language(*state), error)));
}

void show_close_hint(platform::App& app) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state || !state->settings) return;
    {
        auto& settings = *state->settings;
        std::lock_guard lk(settings.lock);
        if (settings.record.closeHintShown) return;
        settings.record.closeHintShown = true;
        if (auto saved = core::settings::save(settings.record, settings.path); !saved)
            core::base::log_warn(kUiTarget, "settings: {}", saved.error().text());
    }
    notify_key(app, *state, "app.stillRunning");
}

void queue_deleted_account(platform::App& app) {
    const auto state = app.state().try_get<state::AppState>();
    if (!state || !state->session) return;
    if (auto id = state->session->take_deleted_account()) session::removal_queue()->queue_deleted(*id);
}

platform::PagesNoticeWords pages_notice_words(platform::App& app) {
    const auto state = app.state().try_get<state::AppState>();
    const std::string language(state ? ui_language(*state)
                                     : pick_ui_language({}, std::nullopt, platform::preferred_ui_languages()));
    const auto text = [&](std::string_view key) { return std::string(ui_words::text(language, key)); };
    return {text("runtime.missing"),     text("runtime.tooOld"),  text("runtime.folderEmpty"),
            text("runtime.notStarted"),  text("runtime.stopped"), text("runtime.windowGivenUp"),
            text("runtime.copyAddress"), text("runtime.close")};
}

}  // namespace velto::app::ui
