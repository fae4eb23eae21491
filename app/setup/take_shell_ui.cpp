#include "app/setup/take_shell_ui.h"

#include "app/commands/history_commands.h"
#include "app/commands/wrappers.h"
#include "app/crash/crash.h"
#include "app/setup/shell_ui.h"
#include "app/signin/session_check.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "app/ui/home_window.h"
#include "app/ui/indicator.h"
#include "app/usage/usage.h"
#include "app/windows/emit_to_all.h"
#include "core/base/log.h"

namespace velto::app::setup {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::indicator";

class TakeShellUi final : public dictation::TakeUi {
public:
    TakeShellUi(platform::App& app, std::shared_ptr<state::AppState> state)
        : app_(app), state_(state), indicator_(app_, std::move(state)) {}

    void emit(std::string_view event) override { windows::emit_to_all(app_, event); }
    void show_error(std::string_view key, std::optional<std::string_view> then_key) override {
        std::string message = indicator_.text(key);
        if (then_key) message += " " + indicator_.text(*then_key);
        indicator_.show({.phase = Phase::Error, .message = std::move(message)},
                        fmt::format("error {}{}", key, then_key ? fmt::format(" {}", *then_key) : ""));
    }
    void hide_indicator() override { indicator_.show({}, "hidden"); }
    void track_failure(std::string_view key) override {
        const auto code = core::usage::error_code(key);
        usage::track("dictation_failed", {{"code", code}});
        usage::track("error_shown", {{"screen", "keyboard"}, {"code", code}});
    }
    void report_error(std::string_view message) override {
        core::base::log_error(kTarget, "report: {}", message);
        crash::report_message(message);
    }
    void check_session(std::string refused_token) override {
        signin::spawn_session_check(state_, std::move(refused_token), state::command_runtime(), make_shell_ui(app_));
    }
    void show_listening(dictation::HandsFree hands_free, float level) override {
        const bool free = hands_free == dictation::HandsFree::Yes;
        indicator_.show({.phase = Phase::Listening, .level = level, .hands_free = free},
                        free ? "listening hands-free" : "listening");
    }
    void show_transcribing() override { indicator_.show({.phase = Phase::Transcribing}, "transcribing"); }
    void show_done(dictation::CopiedOnly copied_only) override {
        const bool copied = copied_only == dictation::CopiedOnly::Yes;
        indicator_.show({.phase = Phase::Done, .copied_only = copied}, copied ? "done, copied only" : "done");
    }
    void show_notice(std::string_view key) override {
        indicator_.show({.phase = Phase::Notice, .message = indicator_.text(key)}, fmt::format("notice {}", key));
    }
    void notify_key(std::string_view key) override { app_.notify("velto", indicator_.text(key)); }
    void track(std::string_view event, const platform::Json& properties) override {
        usage::track_json(event, properties);
    }
    // A question for the person: the home page's card (over the web window, else in the home window).
    void show_home() override {
        app_.post([&app = app_] { ui::show_home(app); });
    }

private:
    using Phase = ui::IndicatorState::Phase;

    state::LiveApp app_;  // flows finish after the shell ends: their calls are dropped then
    std::shared_ptr<state::AppState> state_;
    ui::IndicatorHand indicator_;
};

}  // namespace

std::shared_ptr<dictation::TakeUi> make_take_shell_ui(platform::App& app, std::shared_ptr<state::AppState> state) {
    return std::make_shared<TakeShellUi>(app, std::move(state));
}

}  // namespace velto::app::setup
