#include "platform/dev_shell/dev_window.h"

#include <cmath>

namespace velto::platform::dev_shell {

std::vector<MonitorInfo> DevScreens::monitors() const {
    std::lock_guard lk(mu_);
    return monitors_;
}

void DevScreens::add(const MonitorInfo& monitor) {
    std::lock_guard lk(mu_);
    monitors_.push_back(monitor);
}

WindowPoint DevScreens::cursor() const {
    std::lock_guard lk(mu_);
    return cursor_;
}

void DevScreens::move_cursor(WindowPoint at) {
    std::lock_guard lk(mu_);
    cursor_ = at;
}

double DevScreens::scale_at(WindowPoint at) const {
    std::lock_guard lk(mu_);
    for (const auto& m : monitors_) {
        const auto& b = m.bounds;
        if (at.x >= b.x && at.y >= b.y && std::int64_t{at.x} < std::int64_t{b.x} + b.width &&
            std::int64_t{at.y} < std::int64_t{b.y} + b.height)
            return m.scale;
    }
    return monitors_.empty() ? 1.0 : monitors_.front().scale;
}

DevWindow::DevWindow(std::shared_ptr<DevScreens> screens, std::optional<FloatingLook> floating)
    : screens_(std::move(screens)), floating_(floating.has_value()) {
    if (!floating) return;
    const double scale = screens_ ? screens_->scale_at(position_) : 1.0;
    outer_ = {static_cast<std::uint32_t>(std::lround(floating->width * scale)),
              static_cast<std::uint32_t>(std::lround(floating->height * scale))};
}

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
    const auto f = frame();
    return WindowSize{outer_.width > f.width ? outer_.width - f.width : 0,
                      outer_.height > f.height ? outer_.height - f.height : 0};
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
    const auto f = frame();
    outer_ = {inner.width + f.width, inner.height + f.height};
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
    if (!screens_) return std::vector<WorkArea>{kWorkArea};
    std::vector<WorkArea> areas;
    for (const auto& m : screens_->monitors()) areas.push_back(m.work);
    return areas;
}

std::expected<WindowPoint, std::string> DevWindow::inner_position() const {
    std::lock_guard lk(mu_);
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    if (floating_) return position_;
    return WindowPoint{position_.x + static_cast<std::int32_t>(kFrame.width / 2),
                       position_.y + static_cast<std::int32_t>(kFrame.height - kFrame.width / 2)};
}

std::expected<double, std::string> DevWindow::scale_factor() const {
    std::lock_guard lk(mu_);
    if (auto ok = alive(); !ok) return std::unexpected(ok.error());
    if (!screens_) return 1.0;
    const WindowPoint centre{static_cast<std::int32_t>(position_.x + static_cast<std::int64_t>(outer_.width) / 2),
                             static_cast<std::int32_t>(position_.y + static_cast<std::int64_t>(outer_.height) / 2)};
    return screens_->scale_at(centre);
}

std::expected<void, std::string> DevWindow::set_ignore_cursor_events(bool ignore) {
    std::lock_guard lk(mu_);
    if (auto ok = alive(); !ok) return ok;
    ignores_mouse_ = ignore;
    return {};
}

bool DevWindow::ignores_mouse() const {
    std::lock_guard lk(mu_);
    return ignores_mouse_;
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

std::expected<void, std::string> DevWindow::set_title_bar_colours(const TitleBarColours& colours) {
    std::lock_guard lk(mu_);
    if (auto ok = alive(); !ok) return ok;
    // A floating window has no title bar.
    if (floating_) return std::unexpected(not_offered());
    title_bar_ = colours;
    return {};
}

std::optional<TitleBarColours> DevWindow::title_bar() const {
    std::lock_guard lk(mu_);
    return title_bar_;
}

}  // namespace velto::platform::dev_shell
