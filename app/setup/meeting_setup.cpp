#include "app/setup/meeting_setup.h"

#include <mutex>

#include "app/meeting/supervise.h"
#include "app/setup/take_shell_ui.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/take_note/take_note.h"
#include "app/totals/totals.h"
#include "app/ui/indicator.h"
#include "app/ui/ui_words.h"
#include "core/base/log.h"
#include "platform/disk_space.h"
#include "platform/power.h"
#include "speech/capture/microphone_choice.h"

namespace velto::app::setup {

meeting::Starter make_meeting_starter(platform::App& app, std::shared_ptr<state::AppState> state) {
    // The interface side is made once and kept to the end of the process: supervisors and late
    // tasks hold its address.
    static std::once_flag once;
    static dictation::TakeUi* ui = nullptr;
    std::call_once(once, [&] { ui = (new std::shared_ptr<dictation::TakeUi>(make_take_shell_ui(app, state)))->get(); });
    meeting::Starter s;
    s.state = state;
    s.ui = ui;
    s.runtime = &state::command_runtime();
    s.mics = speech::capture::process_microphones();
    s.sealer = &platform::user_sealer();
    s.free_bytes = [](const std::filesystem::path& p) { return platform::free_disk_space(p); };
    s.privacy = [] { return platform::microphone_privacy(); };
    s.keep_awake = [](bool on) {
        if (auto changed = platform::hold_off_sleep(on ? platform::IdleSleep::HeldOff : platform::IdleSleep::Allowed);
            !changed)
            core::base::log_warn(meeting::kTarget, "meeting: {}", changed.error());
    };
    s.utc_offset = [] { return totals::utc_offset_minutes(); };
    s.text_language = [state] { return ui::text_language(*state); };
    s.title_text = [](std::string_view language) -> std::optional<std::string> {
        if (auto t = ui::ui_words_more::text(language, "meeting.titleOn")) return std::string(*t);
        return std::nullopt;
    };
    // A meeting the person started gets its note in the account at once.
    s.open_for_meeting = [live = std::make_shared<state::LiveApp>(app)](const std::string& id, bool clicked) {
        take_note::start(*live, id, clicked);
    };
    const meeting::Starter base = s;
    s.supervise = [base](meeting::SuperviseStart start) { meeting::supervise(base, std::move(start)); };
    return s;
}

void spawn_meeting_start(platform::App& app) {
    auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    auto starter = make_meeting_starter(app, state);
    const auto language = ui::text_language(*state);
    (void)state::command_runtime().spawn(
        [starter, language] { (void)meeting::start(starter, language, std::nullopt); });
}

}  // namespace velto::app::setup
