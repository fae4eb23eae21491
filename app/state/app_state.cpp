/*
 * Builds the application's shared record in one pass, parts before the parts that use them: the
 * gone-account marks before the session, the read store before the dictionary and page storage
 * cached over it. The slots not set here, such as the bridge, the speech thread and the voice-edit
 * matcher, stay empty for later steps.
 */
#include "app/state/app_state.h"

#include "app/session/removal_queue.h"
#include "core/settings/settings_file.h"
#include "core/shortcuts/shortcut_keys.h"
#include "platform/sealer.h"

namespace velto::app::state {

std::shared_ptr<AppState> make_app_state(core::service::Environment environment,
                                         const std::filesystem::path& data_folder) {
    auto s = std::make_shared<AppState>();
    s->environment = environment;
    s->data_folder = data_folder;
    s->settings_path = core::settings::file_in(data_folder);
    s->settings = std::make_shared<core::settings::SharedSettings>();
    s->settings->path = s->settings_path;
    s->dictation_keys = std::make_shared<shortcuts::LockedMatcher>(core::shortcuts::default_keys());
    s->dictation_tx = std::make_shared<shortcuts::ShortcutChannel>();
    s->voice_edit_tx = std::make_shared<shortcuts::ShortcutChannel>();
    // Made before the session because set_gone hands it this same object: a mark set through
    // either is seen by both.
    s->gone = std::make_shared<session::GoneAccounts>(data_folder, session::removal_wake());
    s->session = std::make_shared<session::Session>(session::Session::Config{
        .client = core::auth::AuthClient::make(core::service::compiled_api_url(environment).buffer())});
    s->session->set_gone(s->gone);
    s->read_store = std::make_shared<core::store::ReadStore>(data_folder / "read-store", platform::user_sealer());
    s->web_profile_gate = std::make_shared<session::WebProfileGate>(data_folder);
    // The dictionary and the page storage take the one read store made above, so they follow the
    // same person; a second store would split them.
    s->dictionary = std::make_shared<core::dictionary::DictionaryCache>(s->read_store);
    s->page_storage = std::make_shared<core::store::PageStorage>(s->read_store);
    // An installed update is looked for in this path's parent folder, here "speech-model".
    s->model_source = std::make_shared<speech_model::SpeechModelSource>("speech-model/model.bin", std::string());
    s->history = std::make_shared<Guarded<core::history::History>>();
    s->api = std::make_shared<const core::service::ApiClient>(
        core::service::ApiClient::make(core::service::compiled_api_url(environment).buffer()));
    s->meetings_pending_folder = data_folder / "meetings-pending";
    return s;
}

}  // namespace velto::app::state
