#include "app/app_state.h"

namespace velto::app {

std::shared_ptr<AppState> make_app_state(core::service::Environment environment,
                                         const std::filesystem::path& data_folder) {
    auto s = std::make_shared<AppState>();
    s->environment = environment;
    s->data_folder = data_folder;
    s->settings_path = data_folder / "settings.json";
    s->settings = std::make_shared<core::settings::SharedSettings>();
    s->settings->path = s->settings_path;
    s->dictation_keys = std::make_shared<Guarded<app::KeyState>>();
    s->dictation_tx = std::make_shared<core::base::Channel<app::ShortcutSignal>>();
    s->voice_edit_keys = std::make_shared<Guarded<std::optional<app::KeyState>>>();
    s->voice_edit_tx = std::make_shared<core::base::Channel<app::ShortcutSignal>>();
    s->session = std::make_shared<app::Session>();
    s->dictionary = std::make_shared<Guarded<app::Dictionary>>();
    s->page_storage = std::make_shared<app::PageStorage>();
    s->model_source =
        std::make_shared<const app::ModelSource>(app::ModelSource{"speech-model/model.bin", std::nullopt});
    s->bridge = std::make_shared<app::Bridge>();
    s->history = std::make_shared<Guarded<core::history::History>>();
    s->api = std::make_shared<const core::service::ApiClient>(
        core::service::ApiClient::make(core::service::compiled_api_url(environment).buffer()));
    s->speech = std::make_shared<app::LocalSpeech>();
    s->web_profile_gate = std::make_shared<app::WebProfileGate>();
    s->meetings_pending_folder = data_folder / "meetings-pending";
    return s;
}

}  // namespace velto::app
