#pragma once
// Whether the application shell still runs, for tasks of the run time that reach it after a wait:
// the shell is torn down once its event loop ends, while such a task may still be waiting on the
// service. LiveApp hands a task the shell's calls for as long as the shell lives and drops them
// afterwards (false, none, nothing).
//
// Locks: one process-wide reader-writer lock. Every call of LiveApp holds it shared for the one call
// (the shell's calls do not wait on its event loop); end_shell_life takes it exclusively once the
// event loop ended, so the teardown waits for calls under way and no call starts after it.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_shell.h"

namespace velto::app::state {

// True from the start of a quit until the process ends or the quit stops short.
std::atomic<bool>& quitting();

// Called once the shell's event loop ended, before the shell is destroyed.
void end_shell_life();

// The shell's calls while it lives. Its state registry holds the application record the shell had
// when this was made (nothing else).
class LiveApp final : public platform::App {
public:
    explicit LiveApp(platform::App& app);

    void post(std::function<void()> fn) override;
    void exit(int code) override;
    void request_exit() override;
    bool create_window(const platform::WindowSpec& window) override;
    bool show_window(std::string_view label) override;
    bool hide_window(std::string_view label) override;
    bool close_window(std::string_view label) override;
    std::vector<platform::WindowInfo> windows() const override;
    std::shared_ptr<platform::WindowControl> window_control(std::string_view label) override;
    void emit_to(std::string_view label, std::string_view event, platform::Json payload) override;
    std::expected<void, std::string> open_url(std::string_view url) override;
    void notify(std::string title, std::string body) override;
    bool eval_script(std::string_view label, std::string_view script) override;
    void set_tray(platform::TrayIcon icon) override;
    platform::DeepLinks* deep_links() override;
    std::expected<platform::WindowPoint, std::string> cursor_position() const override;
    std::expected<std::vector<platform::MonitorInfo>, std::string> monitors() const override;

private:
    platform::App& app_;
};

namespace detail {
// Tests bring the shell's life back after they ended it.
void restart_shell_life();
}  // namespace detail

}  // namespace velto::app::state
