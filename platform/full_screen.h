#pragma once
// Whether something full screen is in front: a full-screen application, game or presentation, in
// front of which the indicator pill and the idle bar keep out of the way. The system is asked for its
// notification state and for the window in front, its process, class, rectangle and monitor; the
// decision from those facts is portable. On Windows the facts come from the desktop; on Linux from
// the simulated desktop. Short system calls, no locks, callable from any thread.
#include <cstdint>
#include <optional>
#include <string_view>

namespace velto::platform {

// A point or rectangle in virtual-screen pixels; a rectangle's right and bottom are exclusive.
struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const ScreenPoint&) const = default;
};
struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const ScreenRect&) const = default;
};

// The system's notification state: 1 not present, 2 busy, 3 a Direct3D full-screen application, 4
// presentation mode, 5 accepts notifications, 6 quiet time, 7 a store application in full screen; 0
// when the question failed.
using NotificationState = std::uint32_t;

// What the system says about the window in front.
struct FrontWindowFacts {
    NotificationState state = 0;
    bool own = false;                   // it belongs to this process
    bool shell = false;                 // the desktop or the taskbar
    std::optional<ScreenRect> window;   // its rectangle, when it could be read
    std::optional<ScreenRect> monitor;  // its monitor's rectangle, when it has one
    bool operator==(const FrontWindowFacts&) const = default;
};

// The five inputs of the decision.
struct FullScreenInputs {
    NotificationState state = 0;
    bool own = false;
    bool shell = false;
    bool covers = false;      // the window reaches or passes every edge of its monitor
    bool on_monitor = false;  // the pill is on that monitor (true without a pill point)
    bool operator==(const FullScreenInputs&) const = default;
};

// The facts of this system now.
FrontWindowFacts front_window_facts();

FullScreenInputs full_screen_inputs(const FrontWindowFacts& facts, std::optional<ScreenPoint> pill);
// Covers, on the pill's monitor, neither this program nor the shell, and the state busy (2), a
// Direct3D full-screen application (3) or presentation mode (4).
bool is_full_screen(const FullScreenInputs& inputs);
// The inputs as one number (bit 0 on monitor, 1 covers, 2 shell, 3 own, 4 and up the state), so that
// a change can be seen.
std::uint64_t full_screen_signature(const FullScreenInputs& inputs);
// The window classes of the desktop and the taskbar.
bool is_shell_window_class(std::string_view class_name);

}  // namespace velto::platform
