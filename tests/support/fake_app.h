#pragma once
// An application handle for tests: keeps windows, exits and emitted events in memory and runs
// posted work at once.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app_shell.h"

namespace velto::test {

class FakeApp : public platform::App {
public:
    explicit FakeApp(std::vector<std::string> deep_link_schemes = {"com.velto.dictation"})
        : links_(std::move(deep_link_schemes)) {}
    // The records go first, the shell's token among them: a task of the code under test that
    // still holds a handle on this shell (a home-window thread, say) is waited for if it is inside
    // a call, and reaches nothing afterwards, before the members below go.
    ~FakeApp() override { state().close(); }

    void post(std::function<void()> fn) override { fn(); }
    void exit(int code) override { exits.push_back(code); }
    void request_exit() override { exits.push_back(-1); }
    bool create_window(const platform::WindowSpec& window) override {
        std::lock_guard lk(windows_mu_);
        for (const auto& w : windows_)
            if (w.label == window.label) return false;
        windows_.push_back({window.label, window.url, window.visible, window.visible});
        return true;
    }
    bool show_window(std::string_view label) override { return set_visible(label, true); }
    bool hide_window(std::string_view label) override { return set_visible(label, false); }
    bool close_window(std::string_view label) override {
        std::lock_guard lk(windows_mu_);
        return std::erase_if(windows_, [&](const auto& w) { return w.label == label; }) > 0;
    }
    std::vector<platform::WindowInfo> windows() const override {
        std::lock_guard lk(windows_mu_);
        return windows_;
    }
    void emit_to(std::string_view label, std::string_view event, platform::Json) override {
        std::lock_guard lk(emitted_mu_);
        emitted.push_back(std::string(label) + ":" + std::string(event));
    }
    // Whether "label:event" was emitted; safe while tasks emit on other threads.
    bool saw(const std::string& label_event) const {
        std::lock_guard lk(emitted_mu_);
        return std::find(emitted.begin(), emitted.end(), label_event) != emitted.end();
    }
    std::expected<void, std::string> open_url(std::string_view url) override {
        if (open_refusal) return std::unexpected(*open_refusal);
        opened.emplace_back(url);
        return {};
    }
    void notify(std::string title, std::string body) override {
        notifications.push_back(std::move(title));
        notification_bodies.push_back(std::move(body));
    }
    void set_tray(platform::TrayIcon icon) override {
        std::lock_guard lk(emitted_mu_);
        tray = std::move(icon);
        has_tray_ = true;
    }
    bool has_tray(std::string_view id) const override {
        std::lock_guard lk(emitted_mu_);
        return has_tray_ && tray.id == id;
    }
    std::expected<void, std::string> set_tray_menu(std::string_view id, platform::Menu menu) override {
        return change_tray(id, [&] { tray.menu = std::move(menu); });
    }
    std::expected<void, std::string> set_tray_tooltip(std::string_view id, std::string tooltip) override {
        return change_tray(id, [&] { tray.tooltip = std::move(tooltip); });
    }
    std::expected<void, std::string> set_tray_icon(std::string_view id, platform::IconImage icon) override {
        return change_tray(id, [&] {
            tray.icon = std::move(icon);
            ++icons_set;
        });
    }
    std::expected<void, std::string> set_taskbar_overlay(std::string_view label,
                                                         std::optional<platform::IconImage> icon) override {
        std::lock_guard lk(emitted_mu_);
        if (icon)
            overlays[std::string(label)] = std::move(*icon);
        else
            overlays.erase(std::string(label));
        return {};
    }
    platform::DeepLinks* deep_links() override { return &links_; }
    std::optional<std::string> pages_unavailable() const override { return no_pages; }
    bool eval_script(std::string_view label, std::string_view script) override {
        evaluated.push_back(std::string(label) + ":" + std::string(script));
        return true;
    }

    bool set_window_theme(std::string_view label, WindowTheme theme) override {
        std::lock_guard lk(emitted_mu_);
        themes.push_back(std::string(label) + (theme == WindowTheme::Light ? ":light" : ":dark"));
        return true;
    }
    // "label:light" or "label:dark", in order; safe while jobs set themes on other threads.
    std::vector<std::string> themes_set() const {
        std::lock_guard lk(emitted_mu_);
        return themes;
    }

    std::vector<int> exits;  // -1: an exit request without a code
    std::vector<std::string> emitted;
    std::vector<std::string> opened;
    std::vector<std::string> notifications;
    std::vector<std::string> notification_bodies;
    std::vector<std::string> evaluated;  // "label:script"
    std::vector<std::string> themes;     // see themes_set()
    platform::TrayIcon tray;
    int icons_set = 0;                                    // set_tray_icon calls
    std::map<std::string, platform::IconImage> overlays;  // window label: its taskbar overlay
    std::optional<std::string> open_refusal;              // set: every open_url fails with it
    std::optional<std::string> no_pages;                  // set: the shell shows no pages (why)

private:
    template <class F>
    std::expected<void, std::string> change_tray(std::string_view id, F&& change) {
        std::lock_guard lk(emitted_mu_);
        if (!has_tray_ || tray.id != id) return std::unexpected(std::string("no tray icon ") + std::string(id));
        change();
        return {};
    }
    bool has_tray_ = false;
    bool set_visible(std::string_view label, bool visible) {
        std::lock_guard lk(windows_mu_);
        for (auto& w : windows_)
            if (w.label == label) {
                w.visible = w.focused = visible;
                return true;
            }
        return false;
    }
    // Tasks of the code under test read and change the windows beside the test's thread.
    mutable std::mutex windows_mu_;
    std::vector<platform::WindowInfo> windows_;
    platform::DeepLinks links_;
    mutable std::mutex emitted_mu_;
};

}  // namespace velto::test
