#pragma once
// The place of a dev shell window: a record that answers the window control as a 1296 x 856 window
// on one 1920 x 1080 monitor (work area 1920 x 1040) would, with an 8-pixel frame each side and a
// 31-pixel title bar, and that records the capture protection it was given. Once its window is
// closed every call fails. Its own lock guards each call; no waits.
#include <mutex>

#include "platform/window_control.h"

namespace velto::platform::dev_shell {

class DevWindow final : public WindowControl {
public:
    static constexpr WindowSize kFrame{16, 39};
    static constexpr WorkArea kWorkArea{0, 0, 1920, 1040};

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

    // What the shell's window list shows.
    CaptureProtection capture_protection() const;
    // The window was closed: every later call fails.
    void close();

private:
    std::expected<void, std::string> alive() const;

    mutable std::mutex mu_;
    bool closed_ = false;
    WindowPoint position_{100, 60};
    WindowSize outer_{1296, 856};
    bool maximized_ = false;
    CaptureProtection protection_ = CaptureProtection::Capturable;
};

}  // namespace velto::platform::dev_shell
