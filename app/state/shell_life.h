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
#include <type_traits>
#include <vector>

#include "platform/app_shell.h"

namespace velto::app::state {

// True from the start of a quit until the process ends or the quit stops short.
std::atomic<bool>& quitting();

// Called once the shell's event loop ended, before the shell is destroyed.
void end_shell_life();

// The shell's calls while it lives. Its state registry holds the records the shell had when this
// was made.
class LiveApp final : public platform::App {
public:
    explicit LiveApp(platform::App& app);
    // A handle on the shell itself for a task that outlives the caller: when `app` is a LiveApp
    // (which may go with its owner), the one made is over the shell that one reaches.
    static std::shared_ptr<LiveApp> of(platform::App& app);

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
    std::expected<void, std::string> open_file(const std::filesystem::path& path) override;
    std::expected<void, std::string> reveal_file(const std::filesystem::path& path) override;
    void notify(std::string title, std::string body) override;
    std::optional<std::string> pages_unavailable() const override;
    bool eval_script(std::string_view label, std::string_view script) override;
    void set_tray(platform::TrayIcon icon) override;
    bool has_tray(std::string_view id) const override;
    std::expected<void, std::string> set_tray_menu(std::string_view id, platform::Menu menu) override;
    std::expected<void, std::string> set_tray_tooltip(std::string_view id, std::string tooltip) override;
    std::expected<void, std::string> set_tray_icon(std::string_view id, platform::IconImage icon) override;
    std::expected<void, std::string> set_taskbar_overlay(std::string_view label,
                                                         std::optional<platform::IconImage> icon) override;
    platform::DeepLinks* deep_links() override;
    std::expected<platform::WindowPoint, std::string> cursor_position() const override;
    std::expected<std::vector<platform::MonitorInfo>, std::string> monitors() const override;

    // Web windows.
    std::expected<void, std::string> create_web_window(const platform::WebWindowSpec& window) override;
    bool is_web_window(std::string_view label) const override;
    std::expected<void, std::string> navigate(std::string_view label, std::string_view url) override;
    std::optional<std::string> current_url(std::string_view label) const override;
    std::expected<void, std::string> set_cookie(std::string_view label, const platform::WebCookie& cookie) override;
    std::expected<std::vector<platform::WebCookie>, std::string> cookies_for(std::string_view label,
                                                                             std::string_view url) override;
    bool clear_browsing_data(std::string_view label, platform::BrowsingData what, platform::ClearDone done) override;
    std::expected<bool, std::string> is_visible(std::string_view label) const override;
    bool raise(std::string_view label) override;
    std::expected<void, std::string> add_layer(std::string_view window, const platform::LayerSpec& layer) override;
    bool focus_layer(std::string_view label) override;
    std::expected<void, std::string> set_background(std::string_view label, Surface surface,
                                                    platform::Rgba colour) override;
    std::expected<platform::WebTheme, std::string> theme(std::string_view label) const override;
    std::expected<void, std::string> set_theme(std::string_view label, platform::WebTheme theme) override;

private:
    template <class F, class R = std::invoke_result_t<F>>
    R while_alive(F&& call, R gone = R()) const;
    template <class F>
    void while_alive_void(F&& call) const;

    platform::App& app_;
    std::weak_ptr<const void> shell_token_;  // expired once the shell itself is gone
};

namespace detail {
// Tests bring the shell's life back after they ended it.
void restart_shell_life();
}  // namespace detail

}  // namespace velto::app::state
