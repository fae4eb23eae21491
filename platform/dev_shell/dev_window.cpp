#include "platform/dev_shell/dev_window.h"

namespace velto::platform::dev_shell {

std::expected<void, std::string> DevWindow::alive() const {
    if (closed_) return std::unexpected(std::string("the window is gone"));
    return {};
}

std::expected<WindowPoint, std::string> DevWindow::outer_position() const {
    std::lock_guard lk(mu_);
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return position_;
}

std::expected<WindowSize, std::string> DevWindow::outer_size() const {
    std::lock_guard lk(mu_);
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return outer_;
}

std::expected<WindowSize, std::string> DevWindow::inner_size() const {
    std::lock_guard lk(mu_);
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return WindowSize{outer_.width > kFrame.width ? outer_.width - kFrame.width : 0,
                      outer_.height > kFrame.height ? outer_.height - kFrame.height : 0};
}

std::expected<bool, std::string> DevWindow::is_maximized() const {
    std::lock_guard lk(mu_);
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return maximized_;
}

std::expected<bool, std::string> DevWindow::is_minimized() const {
    std::lock_guard lk(mu_);
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return false;
}

std::expected<void, std::string> DevWindow::set_min_size(double, double) {
    std::lock_guard lk(mu_);
    return alive();
}

std::expected<void, std::string> DevWindow::set_position(WindowPoint position) {
    std::lock_guard lk(mu_);
    if (auto ok = alive(); !ok) return ok;
    position_ = position;
    maximized_ = false;
    return {};
}

std::expected<void, std::string> DevWindow::set_size(WindowSize inner) {
    std::lock_guard lk(mu_);
    if (auto ok = alive(); !ok) return ok;
    outer_ = {inner.width + kFrame.width, inner.height + kFrame.height};
    maximized_ = false;
    return {};
}

std::expected<void, std::string> DevWindow::maximize() {
    std::lock_guard lk(mu_);
    if (auto ok = alive(); !ok) return ok;
    maximized_ = true;
    return {};
}

std::expected<std::vector<WorkArea>, std::string> DevWindow::monitor_work_areas() const {
    std::lock_guard lk(mu_);
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    return std::vector<WorkArea>{kWorkArea};
}

std::expected<void, OsError> DevWindow::set_capture_protection(CaptureProtection protection) {
    std::lock_guard lk(mu_);
    if (closed_) return std::unexpected(OsError{0, "the window is gone"});
    protection_ = protection;
    return {};
}

CaptureProtection DevWindow::capture_protection() const {
    std::lock_guard lk(mu_);
    return protection_;
}

void DevWindow::close() {
    std::lock_guard lk(mu_);
    closed_ = true;
}

}  // namespace velto::platform::dev_shell
