#pragma once
// The indicator pill's window: a floating, transparent 480 x 180 window (label "indicator") built
// once at start, hidden, at the bottom centre of the monitor under the cursor. Only the pill body
// and its buttons are drawn; the rest lets every click through: the button watch (thread
// "pill-buttons") lifts the mouse transparency while the cursor is over a button the page reported.
//
// Placement: a passing state's pill goes to the bottom centre of the work area of the monitor the
// person works on (the foreground window's, else the cursor's). A standing (recording) pill goes
// where the person last dropped it (pill-place.json in the data folder), else just above the
// bottom of the web window when that is open, and it steps aside to the top right while the web
// page reports a toast or a selection bar that it would cover. The person drags a standing pill
// through the page's `pill_place` calls; its body stays 8 logical pixels inside a work area.
//
// Locks: the records of pill_slots.h, one at a time; window calls and the file write run with no
// lock of ours held. Window queries wait for the shell's event loop (at most its answer time).
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/pill_geometry.h"
#include "platform/app_shell.h"

namespace velto::app::ui {

inline constexpr std::string_view kPillButtonsEvent = "pill-buttons";

// Builds the window, moves it to the bottom centre of the cursor's monitor, makes it let the mouse
// through, listens for the page's buttons, reads the kept place and starts the button watch. Only
// the window's building fails it.
std::expected<void, std::string> create_indicator(platform::App& app);

// 0: place afresh; 1: again where it is; 2: leave it.
enum class PlaceMode : std::uint8_t { Afresh, Again, Leave };
// False only when no monitor could be found. Does nothing during a drag.
bool place_indicator(platform::App& app, PlaceMode mode, bool transient);
// A visible pill placed again (mode 1, the kind of its last placement).
void replace_indicator(platform::App& app);
// The pill window moved: placed again, at most once a second.
void on_indicator_moved(platform::App& app);
// A web window closed: a visible standing pill is placed again.
void replace_indicator_after_close(platform::App& app);

std::vector<MonitorArea> monitor_areas(platform::App& app);
std::optional<MonitorArea> foreground_monitor(platform::App& app);
std::optional<MonitorArea> cursor_monitor(platform::App& app);
// The frame of the pill at the kept place, pulled onto the nearest work area; none without a kept
// place or monitors.
std::optional<IndicatorFrame> kept_place_frame(platform::App& app);
// Sets the size, then the position, and once more when the window is not where it was put.
void set_indicator_frame(platform::WindowControl& window, const IndicatorFrame& frame);
std::expected<std::filesystem::path, std::string> pill_place_path(platform::App& app);
// Keeps the place in memory and writes pill-place.json (a failed write is dropped).
void keep_pill_place(platform::App& app, std::int32_t x, std::int32_t y);

// The page's "pill-buttons" payload.
void on_pill_buttons(platform::App& app, const std::string& payload);
// The largest reported button, or the default body.
PillButton pill_body();
// One round of the button watch: whether the mouse must reach the window now. False when the
// window is gone (`gone` set).
bool mouse_over_pill(platform::App& app, bool& gone);
// The watch's loop, until the window is gone.
void watch_pill_buttons(platform::App& app);

// The command `pill_place`: "pick", "move" or "end" with the logical distance since the pick.
std::expected<void, std::string> pill_place(platform::App& app, std::string_view action, std::optional<double> dx,
                                            std::optional<double> dy);
void stop_pill_drag();
bool pill_dragging();
// The command `pill_covered`, heard only from the application's own web pages.
void pill_covered(platform::App& app, std::string_view label, const std::optional<std::string>& address, bool on);

}  // namespace velto::app::ui
