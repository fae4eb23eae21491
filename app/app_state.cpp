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
    s->dictation_keys = std::make_shared<Guarded<parts::KeyState>>();
    s->dictation_tx = std::make_shared<core::base::Channel<parts::ShortcutSignal>>();
    s->voice_edit_keys = std::make_shared<Guarded<std::optional<parts::KeyState>>>();
    s->voice_edit_tx = std::make_shared<core::base::Channel<parts::ShortcutSignal>>();
    s->gone = std::make_shared<session::GoneAccounts>(data_folder);
    s->session = std::make_shared<session::Session>(session::Session::Config{
        .client = core::auth::AuthClient::make(core::service::compiled_api_url(environment).buffer())});
    s->session->set_gone(s->gone);
    s->dictionary = std::make_shared<Guarded<parts::Dictionary>>();
    s->page_storage = std::make_shared<parts::PageStorage>();
    s->model_source =
        std::make_shared<const parts::ModelSource>(parts::ModelSource{"speech-model/model.bin", std::nullopt});
    s->bridge = std::make_shared<parts::Bridge>();
    s->history = std::make_shared<Guarded<core::history::History>>();
    s->api = std::make_shared<const core::service::ApiClient>(
        core::service::ApiClient::make(core::service::compiled_api_url(environment).buffer()));
    s->speech = std::make_shared<parts::LocalSpeech>();
    s->web_profile_gate = std::make_shared<parts::WebProfileGate>();
    s->meetings_pending_folder = data_folder / "meetings-pending";
    return s;
}

}  // namespace velto::app
