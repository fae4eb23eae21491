#pragma once
// One window's place on the screens and its protection from screen capture, as the application
// shell offers them: outer frame position and size, inner (client) size, maximized and minimized
// states, and the work areas of the monitors (each monitor less its taskbar). All lengths are
// physical pixels in virtual-screen coordinates except the minimum size, which is logical. Every
// query and change can fail, for instance when the window is gone. On Windows the shell answers on
// its event loop and a caller on another thread waits for the answer; the dev shell answers from
// its window records under its own lock.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace velto::platform {

struct WindowPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const WindowPoint&) const = default;
};

struct WindowSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const WindowSize&) const = default;
};

struct WorkArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const WorkArea&) const = default;
};

// The colours of a framed window's title bar, each 0xRRGGBB.
struct TitleBarColours {
    std::uint32_t caption = 0;
    std::uint32_t text = 0;
    std::uint32_t border = 0;
    bool operator==(const TitleBarColours&) const = default;
};

// Whether screen captures and screen sharing leave the window out.
enum class CaptureProtection { Capturable, Excluded };

class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual std::expected<WindowPoint, std::string> outer_position() const = 0;
    virtual std::expected<WindowSize, std::string> outer_size() const = 0;
    virtual std::expected<WindowSize, std::string> inner_size() const = 0;
    virtual std::expected<bool, std::string> is_maximized() const = 0;
    virtual std::expected<bool, std::string> is_minimized() const = 0;
    virtual std::expected<void, std::string> set_min_size(double logical_width, double logical_height) = 0;
    // Moves the outer frame's top-left corner.
    virtual std::expected<void, std::string> set_position(WindowPoint position) = 0;
    // Sets the inner (client) area's size.
    virtual std::expected<void, std::string> set_size(WindowSize inner) = 0;
    virtual std::expected<void, std::string> maximize() = 0;
    virtual std::expected<std::vector<WorkArea>, std::string> monitor_work_areas() const = 0;
    // The system's refusal carries its code (on Windows the HRESULT of SetWindowDisplayAffinity).
    virtual std::expected<void, OsError> set_capture_protection(CaptureProtection protection) = 0;

    // ---- Floating windows: the client area's corner, the scale and mouse transparency ----
    // A control that does not offer one of these answers with a refusal.
    // The inner (client) area's top-left corner.
    virtual std::expected<WindowPoint, std::string> inner_position() const { return std::unexpected(not_offered()); }
    // Physical pixels per logical pixel of the monitor the window is on (1.0 at 96 dpi).
    virtual std::expected<double, std::string> scale_factor() const { return std::unexpected(not_offered()); }
    // While on, every click on the window goes to the windows below it.
    virtual std::expected<void, std::string> set_ignore_cursor_events(bool /*ignore*/) {
        return std::unexpected(not_offered());
    }
    virtual std::expected<void, std::string> set_title_bar_colours(const TitleBarColours& /*colours*/) {
        return std::unexpected(not_offered());
    }

protected:
    static std::string not_offered() { return "this window does not offer it"; }
};

}  // namespace velto::platform
