#include "app/setup/take_shell_ui.h"

#include <mutex>

#include "app/commands/wrappers.h"
#include "app/neighbours.h"
#include "app/setup/shell_ui.h"
#include "app/signin/session_check.h"
#include "core/base/log.h"

namespace velto::app::setup {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::indicator";

class TakeShellUi final : public dictation::TakeUi {
public:
    TakeShellUi(platform::App& app, std::shared_ptr<AppState> state) : app_(app), state_(std::move(state)) {}

    void emit(std::string_view event) override {
        for (const auto& w : app_.windows()) app_.emit_to(w.label, event, platform::Json());
    }
    void show_error(std::string_view key, std::optional<std::string_view> then_key) override {
        phase(fmt::format("error {}{}", key, then_key ? fmt::format(" {}", *then_key) : ""));
    }
    void hide_indicator() override { phase("hidden"); }
    void track_failure(std::string_view key) override {
        track("dictation_failed", platform::Json{{"code", key}});
        track("error_shown", platform::Json{{"screen", "keyboard"}, {"code", key}});
    }
    void report_error(std::string_view message) override { core::base::log_error(kTarget, "report: {}", message); }
    void check_session(std::string refused_token) override {
        signin::spawn_session_check(state_, std::move(refused_token), commands::command_runtime(), make_shell_ui(app_));
    }
    void show_listening(dictation::HandsFree hands_free, float /*level*/) override {
        phase(hands_free == dictation::HandsFree::Yes ? "listening hands-free" : "listening");
    }
    void show_transcribing() override { phase("transcribing"); }
    void show_done(dictation::CopiedOnly copied_only) override {
        phase(copied_only == dictation::CopiedOnly::Yes ? "done, copied only" : "done");
    }
    void show_notice(std::string_view key) override { phase(fmt::format("notice {}", key)); }
    void notify_key(std::string_view key) override { app_.notify("velto", std::string(key)); }
    void track(std::string_view event, const platform::Json& properties) override {
        core::base::log_info(kTarget, "usage: {} {}", event, properties.dump());
    }
    void show_home() override {
        app_.post([&app = app_] { neighbours().tray->open_app_window(app); });
    }

private:
    // One line per change of phase; the level meter's refreshes are not written.
    void phase(std::string text) {
        {
            std::lock_guard lk(mu_);
            if (text == last_) return;
            last_ = text;
        }
        core::base::log_info(kTarget, "indicator: {}", text);
    }

    platform::App& app_;
    std::shared_ptr<AppState> state_;
    std::mutex mu_;
    std::string last_;
};

}  // namespace

std::shared_ptr<dictation::TakeUi> make_take_shell_ui(platform::App& app, std::shared_ptr<AppState> state) {
    return std::make_shared<TakeShellUi>(app, std::move(state));
}

}  // namespace velto::app::setup
