#include "app/setup/voice_edit_setup.h"

#include <thread>

#include "app/commands/outside.h"
#include "app/commands/wrappers.h"
#include "app/neighbours.h"
#include "app/paste/dictated_clipboard.h"
#include "app/setup/shell_ui.h"
#include "app/signin/session_check.h"
#include "app/voice_edit/edit_loop.h"
#include "core/base/log.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "platform/ui_automation.h"
#include "speech/sound/sound.h"

namespace velto::app::setup {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::indicator";

class EditShellUi final : public voice_edit::EditUi {
public:
    EditShellUi(platform::App& app, std::shared_ptr<AppState> state)
        : app_(app), state_(std::move(state)), cues_(*state_->settings) {}

    void show_message(std::string_view key) override { phase(fmt::format("message {}", key)); }
    void show_notice(std::string_view key) override { phase(fmt::format("notice {}", key)); }
    void show_working(std::string_view key) override { phase(fmt::format("working {}", key)); }
    void show_listening(float, bool hands_free) override { phase(hands_free ? "listening hands-free" : "listening"); }
    void show_done(bool copied_only) override { phase(copied_only ? "done, copied only" : "done"); }
    void hide() override { phase("hidden"); }
    void show_home() override {
        app_.post([&app = app_] { neighbours().tray->open_app_window(app); });
    }
    void emit(std::string_view event) override {
        for (const auto& w : app_.windows()) app_.emit_to(w.label, event, platform::Json());
    }
    void refresh_tray() override { commands::outside()->refresh_tray(app_); }
    void cue(speech::sound::Tone tone) override {
        (void)speech::sound::cue(cues_, tone, speech::capture::process_microphones()->shared_host());
    }
    void track_used() override { core::base::log_info(kTarget, "usage: voice_edit_used {{}}"); }
    void check_session(std::string refused_token) override {
        signin::spawn_session_check(state_, std::move(refused_token), commands::command_runtime(), make_shell_ui(app_));
    }

private:
    // One line per change of phase; the level meter's refreshes are not written.
    void phase(std::string text) {
        {
            std::lock_guard lock(mu_);
            if (text == last_) return;
            last_ = text;
        }
        core::base::log_info(kTarget, "indicator: {}", text);
    }

    platform::App& app_;
    std::shared_ptr<AppState> state_;
    speech::sound::LiveCueSettings cues_;
    std::mutex mu_;
    std::string last_;
};

}  // namespace

std::shared_ptr<voice_edit::EditUi> make_edit_shell_ui(platform::App& app, std::shared_ptr<AppState> state) {
    return std::make_shared<EditShellUi>(app, std::move(state));
}

std::shared_ptr<const voice_edit::EditFlow> start_voice_edit(platform::App& app, std::shared_ptr<AppState> state,
                                                             core::base::Runtime& runtime, std::mutex& take_lock,
                                                             std::string local_server) {
    auto ui = make_edit_shell_ui(app, state);
    auto flow = std::make_shared<voice_edit::EditFlow>();
    flow->state = state.get();
    flow->desktop = &platform::system_desktop();
    flow->automation = &platform::system_ui_automation();
    flow->mark = &paste::dictated_clipboard_mark();
    flow->mics = speech::capture::process_microphones();
    flow->local_speech = state->speech.get();
    flow->runtime = &runtime;
    flow->ui = ui.get();
    flow->take_lock = &take_lock;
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
