/*
 * Stands in for the window controls of a desktop: the code under test moves and resizes a window
 * through the platform interface, and the test reads or sets the same values as plain fields. The
 * application handle pairs each window record of its base class with one control under the same
 * label. Visibility lives in the base's record, geometry in the control.
 */
#pragma once
// A frameless window on a fake desktop, for tests of the floating windows: it keeps its place and
// size in memory, records how often it was moved, and reports a scale and mouse transparency. And
// an application handle whose every window has one.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_control.h"
#include "tests/support/fake_app.h"

namespace velto::test {

class FakeWindow final : public platform::WindowControl {
public:
    // Serves as outer and inner position alike, as there is no frame between them. A test may
    // write it directly to place the window, which leaves `moves` unchanged.
    platform::WindowPoint position{0, 0};
    platform::WindowSize size{480, 180};
    double scale = 1.0;
    bool minimized = false;
    bool ignores_mouse = false;
    // Counts the calls, so a move to the place where the window already is counts too.
    int moves = 0;
    int resizes = 0;

    std::expected<platform::WindowPoint, std::string> outer_position() const override { return position; }
    std::expected<platform::WindowSize, std::string> outer_size() const override { return size; }
    std::expected<platform::WindowSize, std::string> inner_size() const override { return size; }
    // Stays false even after maximize(), which reports success and changes nothing.
    std::expected<bool, std::string> is_maximized() const override { return false; }
    std::expected<bool, std::string> is_minimized() const override { return minimized; }
    // Accepted but not kept: set_size takes any size afterwards.
    std::expected<void, std::string> set_min_size(double, double) override { return {}; }
    std::expected<void, std::string> set_position(platform::WindowPoint p) override {
        ++moves;
        position = p;
        return {};
    }
    std::expected<void, std::string> set_size(platform::WindowSize s) override {
        ++resizes;
        size = s;
        return {};
    }
    std::expected<void, std::string> maximize() override { return {}; }
    // Succeeds with an empty list, so code under test sees a desktop without monitors, not an
    // error.
    std::expected<std::vector<platform::WorkArea>, std::string> monitor_work_areas() const override { return {}; }
    std::expected<void, platform::OsError> set_capture_protection(platform::CaptureProtection) override { return {}; }
    std::expected<platform::WindowPoint, std::string> inner_position() const override { return position; }
    std::expected<double, std::string> scale_factor() const override { return scale; }
    std::expected<void, std::string> set_ignore_cursor_events(bool ignore) override {
        ignores_mouse = ignore;
        return {};
    }
    std::expected<void, std::string> set_title_bar_colours(const platform::TitleBarColours& colours) override {
        title_bar = colours;
        return {};
    }
    // Empty until colours are first set, then the latest ones.
    std::optional<platform::TitleBarColours> title_bar;
};

class FakeWindowsApp : public FakeApp {
public:
    // The records go before the controls below (see ~FakeApp).
    ~FakeWindowsApp() override { state().close(); }

    // Shared, so a control handed out outlives its entry here. Closing a window does not remove
    // its entry, and its last position can still be read.
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> controls;

    bool create_window(const platform::WindowSpec& wanted) override {
        // The base refuses a label already in use, and returning here keeps the existing control
        // with its counts. A label used again after a close gets a new control, with `moves` back
        // at 0.
        if (!FakeApp::create_window(wanted)) return false;
        controls[wanted.label] = std::make_shared<FakeWindow>();
        return true;
    }
    std::shared_ptr<platform::WindowControl> window_control(std::string_view label) override {
        const auto it = controls.find(label);
        return it == controls.end() ? nullptr : it->second;
    }
    // The label must have been created before: there is no check for a missing entry, where
    // window_control returns null.
    FakeWindow& control(std::string_view label) { return *controls.find(label)->second; }
    // Looks through a copy of the records, and an unknown or closed window counts as not visible.
    bool visible(std::string_view label) const {
        for (const auto& w : windows())
            if (w.label == label) return w.visible;
        return false;
    }
};

}  // namespace velto::test
