#pragma once
// Protection of windows from screen capture. The small windows (indicator, idle bar, notices,
// questions, every window but three) always stay out of captures and screen sharing where the
// system supports it; the home window and the two web windows ("home", "velto", "velto-local")
// only while a meeting is being recorded. A window's protection is set when it is made and again
// at every rebuild of the tray menu. The exclusion exists from Windows build 19041 on: on an older
// build nothing is applied and one line says so per run.
//
// Locks: the meeting state's lock, held only to look at it. The build number is read once per
// ScreenShare under a once-only initialisation; the once-per-run message is an atomic swap. The
// protection itself is always set on the shell's event loop.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_shell.h"
#include "platform/window_control.h"

namespace velto::app::windows {

inline constexpr std::string_view kScreenShareLogTarget = "velto_windows_lib::screen_share";
inline constexpr std::string_view kDisplayAffinityLogTarget = "velto_windows_lib::platform::win::display_affinity";

// Whether the window's protection follows the meeting state (true only for "home", "velto" and
// "velto-local", compared exactly); every other window is always protected.
bool follows_meeting(std::string_view label);

// True while the application state holds a running meeting (also a paused one); false before the
// application state exists.
bool meeting_is_on(platform::App& app);

class ScreenShare {
public:
    using BuildReader = std::function<std::expected<std::uint32_t, std::string>()>;
    explicit ScreenShare(BuildReader read_build);

    // The Windows build number, read at most once; none (with one line) when it cannot be read.
    std::optional<std::uint32_t> windows_build();

    // A new window: protected by the rule above. A window that is gone already is skipped.
    void window_created(platform::App& app, std::string_view label);
    // Brings every open window in line with the meeting state, on the event loop.
    void apply_to_all_windows(platform::App& app);
    // Sets one window's protection, unless the build is known to be too old.
    void apply_to_window(platform::WindowControl& window, platform::CaptureProtection protection);

private:
    platform::CaptureProtection wanted(std::string_view label, bool meeting_on) const;

    BuildReader read_build_;
    std::once_flag build_once_;
    std::optional<std::uint32_t> build_;
    std::atomic<bool> old_build_told_{false};
};

// The process's one ScreenShare, reading this system's build number.
ScreenShare& screen_share();

}  // namespace velto::app::windows
