#pragma once
// The place of a dev shell window: a record that answers the window control as a 1296 x 856 window
// on one 1920 x 1080 monitor (work area 1920 x 1040) would, with an 8-pixel frame each side and a
// 31-pixel title bar, and that records the capture protection it was given. Once its window is
// closed every call fails. Its own lock guards each call; no waits.
//
// The screens of the dev shell (`DevScreens`): at start one 1920 x 1080 monitor at scale 1 (work area
// 1920 x 1040) and the mouse cursor at its centre; a developer or a test moves the cursor and adds
// monitors of other scales. A floating window (no frame) keeps the frame the program gives it, takes
// its scale from the monitor under its centre and records whether it lets the mouse through.
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/app_shell.h"
#include "platform/window_control.h"

namespace velto::platform::dev_shell {

class DevScreens {
public:
    static constexpr MonitorInfo kFirst{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};

    std::vector<MonitorInfo> monitors() const;
    void add(const MonitorInfo& monitor);
    WindowPoint cursor() const;
    void move_cursor(WindowPoint at);
    // The scale of the monitor whose rectangle holds the point, else of the first monitor.
    double scale_at(WindowPoint at) const;

private:
    mutable std::mutex mu_;
    std::vector<MonitorInfo> monitors_{kFirst};
    WindowPoint cursor_{960, 540};
};

class DevWindow final : public WindowControl {
public:
    static constexpr WindowSize kFrame{16, 39};
    static constexpr WorkArea kWorkArea{0, 0, 1920, 1040};

    DevWindow() = default;
    // A floating window of this inner size in logical pixels, at the scale of the first monitor.
    DevWindow(std::shared_ptr<DevScreens> screens, std::optional<FloatingLook> floating);

    std::expected<WindowPoint, std::string> outer_position() const override;
    std::expected<WindowSize, std::string> outer_size() const override;
    std::expected<WindowSize, std::string> inner_size() const override;
    std::expected<bool, std::string> is_maximized() const override;
    std::expected<bool, std::string> is_minimized() const override;
    std::expected<void, std::string> set_min_size(double logical_width, double logical_height) override;
    std::expected<void, std::string> set_position(WindowPoint position) override;
    std::expected<void, std::string> set_size(WindowSize inner) override;
    std::expected<void, std::string> maximize() override;
    std::expected<std::vector<WorkArea>, std::string> monitor_work_areas() const override;
    std::expected<void, OsError> set_capture_protection(CaptureProtection protection) override;
    std::expected<WindowPoint, std::string> inner_position() const override;
    std::expected<double, std::string> scale_factor() const override;
    std::expected<void, std::string> set_ignore_cursor_events(bool ignore) override;
    std::expected<void, std::string> set_title_bar_colours(const TitleBarColours& colours) override;

    // What the shell's window list shows.
    CaptureProtection capture_protection() const;
    bool ignores_mouse() const;
    std::optional<TitleBarColours> title_bar() const;
    bool floating() const { return floating_; }
    // The window was closed: every later call fails.
    void close();

private:
    std::expected<void, std::string> alive() const;

    WindowSize frame() const { return floating_ ? WindowSize{} : kFrame; }

    mutable std::mutex mu_;
    std::shared_ptr<DevScreens> screens_;
    bool floating_ = false;
    bool closed_ = false;
    WindowPoint position_{100, 60};
    WindowSize outer_{1296, 856};
    bool maximized_ = false;
    bool ignores_mouse_ = false;
    std::optional<TitleBarColours> title_bar_;
    CaptureProtection protection_ = CaptureProtection::Capturable;
};

}  // namespace velto::platform::dev_shell
