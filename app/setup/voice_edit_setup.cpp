#include "app/setup/voice_edit_setup.h"

#include <thread>

#include "app/commands/command_sides.h"
#include "app/commands/history_commands.h"
#include "app/commands/wrappers.h"
#include "app/paste/dictated_clipboard.h"
#include "app/setup/shell_ui.h"
#include "app/signin/session_check.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "app/ui/home_window.h"
#include "app/ui/indicator.h"
#include "app/updater/app_update.h"
#include "app/usage/usage.h"
#include "app/voice_edit/edit_loop.h"
#include "app/windows/emit_to_all.h"
#include "core/base/log.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "platform/session_lock.h"
#include "platform/ui_automation.h"
#include "speech/sound/sound.h"

namespace velto::app::setup {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::indicator";

class EditShellUi final : public voice_edit::EditUi {
public:
    EditShellUi(platform::App& app, std::shared_ptr<state::AppState> state)
        : app_(app), state_(state), indicator_(app_, state), cues_(*state->settings) {}

    void show_message(std::string_view key) override { with_text(Phase::Error, "message", key); }
    void show_notice(std::string_view key) override { with_text(Phase::Notice, "notice", key); }
    void show_working(std::string_view key) override { with_text(Phase::Working, "working", key); }
    void show_listening(float level, bool hands_free) override {
        indicator_.show({.phase = Phase::Listening, .level = level, .hands_free = hands_free},
                        hands_free ? "listening hands-free" : "listening");
    }
    void show_done(bool copied_only) override {
        indicator_.show({.phase = Phase::Done, .copied_only = copied_only}, copied_only ? "done, copied only" : "done");
    }
    void hide() override { indicator_.show({}, "hidden"); }
    // A question for the person: the home page's card (over the web window, else in the home window).
    void show_home() override {
        app_.post([&app = app_] { ui::show_home(app); });
    }
    void emit(std::string_view event) override { windows::emit_to_all(app_, event); }
    void refresh_tray() override { state::subsystems().tray->refresh(app_); }
    void cue(speech::sound::Tone tone) override {
        (void)speech::sound::cue(cues_, tone, speech::capture::process_microphones()->shared_host());
    }
    void track_used() override { usage::track("voice_edit_used", {}); }
    void check_session(std::string refused_token) override {
        signin::spawn_session_check(state_, std::move(refused_token), state::command_runtime(), make_shell_ui(app_));
    }

private:
    using Phase = ui::IndicatorState::Phase;
    // The key's text on the pill; the key names it in the log.
    void with_text(Phase phase, std::string_view kind, std::string_view key) {
        indicator_.show({.phase = phase, .message = indicator_.text(key)}, fmt::format("{} {}", kind, key));
    }

    state::LiveApp app_;  // flows finish after the shell ends: their calls are dropped then
    std::shared_ptr<state::AppState> state_;
    ui::IndicatorHand indicator_;
    speech::sound::LiveCueSettings cues_;
};

}  // namespace

std::shared_ptr<voice_edit::EditUi> make_edit_shell_ui(platform::App& app, std::shared_ptr<state::AppState> state) {
    return std::make_shared<EditShellUi>(app, std::move(state));
}

std::shared_ptr<const voice_edit::EditFlow> start_voice_edit(platform::App& app, std::shared_ptr<state::AppState> state,
                                                             core::base::Runtime& runtime, std::mutex& take_lock,
                                                             std::string local_server) {
    auto ui = make_edit_shell_ui(app, state);
    auto flow = std::make_shared<voice_edit::EditFlow>();
    flow->state = state.get();
    flow->desktop = &platform::system_desktop();
    flow->automation = &platform::system_ui_automation();
    flow->mark = &paste::dictated_clipboard_mark();
    flow->session_locked = platform::session_locked;
    flow->mics = speech::capture::process_microphones();
    flow->local_speech = state->speech.get();
    flow->runtime = &runtime;
    flow->ui = ui.get();
    flow->take_lock = &take_lock;
    flow->update_installing = [] {
        const auto updater = updater::process_updater();
        return updater && updater->state().update_installing.load();
    };
    flow->local_server = std::move(local_server);
    // The record keeps what its pointers point into for as long as it lives.
    std::shared_ptr<const voice_edit::EditFlow> shared(flow.get(), [flow, ui, state](const voice_edit::EditFlow*) {});
    std::thread([shared, events = state->voice_edit_tx] {
        platform::set_thread_name("velto-voice-edit");
        voice_edit::edit_loop(*shared, *events);
    }).detach();
    return shared;
}

}  // namespace velto::app::setup
