#pragma once
// The arithmetic of the indicator pill's window, with no window and no lock: logical lengths at a
// monitor's scale, the pill body kept inside the nearest work area, the bottom-centre frame, the
// drag's target, the kept place file's strict reading and writing, and the check of the button
// rectangles the pill's page reports. All positions are physical pixels of the virtual desktop.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_shell.h"
#include "platform/window_control.h"

namespace velto::app::ui {

// The pill window's inner size in logical pixels.
inline constexpr double kPillWidth = 480;
inline constexpr double kPillHeight = 180;

// A rectangle of the pill's page in logical pixels, from the window's top-left corner.
struct PillButton {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    bool operator==(const PillButton&) const = default;
};
// The pill body while the page has reported none.
inline constexpr PillButton kDefaultPillBody{90, 128, 300, 36};

// One monitor as the placing code sees it: its scale, its whole rectangle (which monitor holds a
// point) and its work area (where the pill may go).
struct MonitorArea {
    double scale = 1.0;
    platform::WorkArea bounds;
    platform::WorkArea work;
    bool operator==(const MonitorArea&) const = default;
};
std::vector<MonitorArea> monitor_areas_of(const std::vector<platform::MonitorInfo>& monitors);
// The monitor whose rectangle holds the point; none when no monitor does.
std::optional<MonitorArea> monitor_at(const std::vector<MonitorArea>& monitors, platform::WindowPoint point);

// The window's place and size on the desktop.
struct IndicatorFrame {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const IndicatorFrame&) const = default;
};

// A logical length at the scale, rounded half away from zero and held to the signed 32-bit range.
std::int32_t px(double logical, double scale);
// A logical size at the scale, rounded and held to 0 .. 4294967295.
std::uint32_t px_size(double logical, double scale);
std::int32_t saturating_add(std::int64_t a, std::int64_t b);

// The window position that keeps the pill body inside the work area of the monitor nearest to the
// body's centre (the earlier one of equal distance), 8 logical pixels from its edges; the lower
// bound wins on an area too small for it. None without monitors.
struct ClampedPlace {
    std::int32_t x = 0;
    std::int32_t y = 0;
    MonitorArea monitor;
};
std::optional<ClampedPlace> clamp_to_work_area(std::int32_t x, std::int32_t y, const PillButton& body,
                                               const std::vector<MonitorArea>& monitors);

// The pill window at the bottom centre of the work area: its bottom edge 6 logical pixels below
// the work area's.
IndicatorFrame bottom_centre_frame(const MonitorArea& monitor);
// The window's size at the monitor's scale.
IndicatorFrame sized_at(std::int32_t x, std::int32_t y, double scale);

// Where a drag puts the window: the origin moved by the logical distance at the scale; the origin
// itself for a distance or scale that is not a finite number (or a scale not above 0).
platform::WindowPoint drag_target(platform::WindowPoint origin, double dx, double dy, double scale);

// The person's kept place of the pill window (its top-left corner).
struct KeptPlace {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const KeptPlace&) const = default;
};
inline constexpr std::int32_t kKeptPlaceLimit = 1'000'000;
inline constexpr std::string_view kPillPlaceFile = "pill-place.json";
// {"x": n, "y": n} (other members skipped; a member named twice, a missing one or a number that is
// not a 32-bit integer refused) or [x, y]; only white space after it; each within +-1,000,000.
std::optional<KeptPlace> parse_kept_place(std::string_view text);
std::optional<KeptPlace> read_kept_place(const std::filesystem::path& path);
// Compact {"x":n,"y":n}, written through "pill-place.json.tmp" renamed over the file.
std::expected<void, std::string> write_kept_place(const std::filesystem::path& path, KeptPlace place);

// The "pill-buttons" payload: a JSON array of at most 4 rectangles ({"x","y","w","h"} or [x, y, w,
// h]), each finite, inside the 480 x 180 window, at most 48 high and not empty; anything else gives
// the empty list.
std::vector<PillButton> parse_pill_buttons(std::string_view payload);
// The largest by area (the later of equal ones); none for an empty list.
std::optional<PillButton> largest_button(const std::vector<PillButton>& buttons);
// Whether the logical point lies on one of the rectangles (left and top edges included).
bool over_buttons(const std::vector<PillButton>& buttons, double x, double y);

}  // namespace velto::app::ui
