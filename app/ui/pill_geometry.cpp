/*
 * Sums positions in 64-bit integers and holds each result to 32 bits, so monitors at large or
 * negative offsets don't wrap. Lengths are rounded to pixels one by one through px and px_size,
 * and the placing functions add those rounded values. The kept place and the page's buttons pass
 * the same strict JSON parser, and one bad value drops the whole input. The functions share no
 * state, so callers hand in the current monitors and buttons each time.
 */
#include "app/ui/pill_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/atomic_file.h"
#include "core/base/strict_json.h"

namespace velto::app::ui {
namespace {

using Json = nlohmann::ordered_json;
constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

std::int32_t clamp32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kMin32, kMax32)); }

// Rounded half away from zero, held to the 64-bit range first.
std::int64_t nearest(double v) {
    if (std::isnan(v)) return 0;
    // The limits lie just under 2^63, about 9.22e18, so llround never gets a value it can't
    // represent.
    if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return std::llround(v);
}

// The right and bottom edges are left out, so neighbouring monitors share no pixel: between spans
// 0 to 1920 and 1920 to 3840, x = 1920 belongs to the second.
bool holds(const platform::WorkArea& a, platform::WindowPoint p) {
    return p.x >= a.x && p.y >= a.y && std::int64_t{p.x} < std::int64_t{a.x} + a.width &&
           std::int64_t{p.y} < std::int64_t{a.y} + a.height;
}

// The squared distance of a coordinate from the span [from, from + length].
std::int64_t squared_gap(std::int64_t c, std::int64_t from, std::int64_t length) {
    // The gap is 0 inside the span; a centre at 2040 against a span from 0 of length 1920 gives
    // 120, squared 14400.
    const std::int64_t gap = std::max<std::int64_t>({0, from - c, c - (from + length)});
    if (gap > 3'000'000'000) return std::numeric_limits<std::int64_t>::max() / 2;
    return gap * gap;
}

std::optional<std::int32_t> whole_32(const Json& v) {
    if (v.is_number_integer()) {
        // Unsigned values are checked apart, because 18446744073709551615 read as std::int64_t
        // would become -1 and pass the range test below.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(kMax32)) return std::nullopt;
            return static_cast<std::int32_t>(u);
        }
        const auto i = v.get<std::int64_t>();
        if (i < kMin32 || i > kMax32) return std::nullopt;
        return static_cast<std::int32_t>(i);
    }
    return std::nullopt;
}

std::optional<PillButton> button_of(const Json& v) {
    const auto number = [](const Json& n) -> std::optional<double> {
        if (!n.is_number()) return std::nullopt;
        return n.get<double>();
    };
    std::optional<double> x, y, w, h;
    if (v.is_array()) {
        if (v.size() != 4) return std::nullopt;
        x = number(v[0]), y = number(v[1]), w = number(v[2]), h = number(v[3]);
    } else if (v.is_object()) {
        // Each name is checked first because operator[] on a const object must not be asked for an
        // absent member.
        if (!v.contains("x") || !v.contains("y") || !v.contains("w") || !v.contains("h")) return std::nullopt;
        x = number(v["x"]), y = number(v["y"]), w = number(v["w"]), h = number(v["h"]);
    }
    if (!x || !y || !w || !h) return std::nullopt;
    const PillButton b{*x, *y, *w, *h};
    const bool finite = std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.w) && std::isfinite(b.h);
    if (!finite || b.x < 0 || b.y < 0 || b.w <= 0 || b.h <= 0 || b.w > kPillWidth || b.h > 48 ||
        b.x + b.w > kPillWidth || b.y + b.h > kPillHeight)
        return std::nullopt;
    return b;
}

}  // namespace

std::vector<MonitorArea> monitor_areas_of(const std::vector<platform::MonitorInfo>& monitors) {
    std::vector<MonitorArea> out;
    // The order is kept, since clamp_to_work_area measures with the first monitor's scale and lets
    // the earlier one win a tie.
    for (const auto& m : monitors) out.push_back({m.scale, m.bounds, m.work});
    return out;
}

std::optional<MonitorArea> monitor_at(const std::vector<MonitorArea>& monitors, platform::WindowPoint point) {
    for (const auto& m : monitors)
        if (holds(m.bounds, point)) return m;
    return std::nullopt;
}

std::int32_t px(double logical, double scale) { return clamp32(nearest(logical * scale)); }

std::uint32_t px_size(double logical, double scale) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(nearest(logical * scale), 0, std::numeric_limits<std::uint32_t>::max()));
}

std::int32_t saturating_add(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return clamp32(kMax32);
    if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) return clamp32(kMin32);
    return clamp32(a + b);
}

// Only the body is held inside, so the transparent rest of the window may hang over the edge. With
// the default body at scale 1 and a 1920 x 1040 work area at 0,0, the place 1800,900 becomes
// 1522,868: 1920 - 90 - 300 - 8 and 1040 - 128 - 36 - 8.
std::optional<ClampedPlace> clamp_to_work_area(std::int32_t x, std::int32_t y, const PillButton& body,
                                               const std::vector<MonitorArea>& monitors) {
    if (monitors.empty()) return std::nullopt;
    // The body's centre is needed before a monitor can be chosen, so it is measured at the first
    // monitor's scale; the bounds further down use the chosen monitor's.
    const double first = monitors.front().scale;
    const std::int64_t cx = std::int64_t{x} + px(body.x, first) + std::max(0, px(body.w, first)) / 2;
    const std::int64_t cy = std::int64_t{y} + px(body.y, first) + std::max(0, px(body.h, first)) / 2;
    std::size_t chosen = 0;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& a = monitors[i].work;
        const std::int64_t d = squared_gap(cx, a.x, a.width) + squared_gap(cy, a.y, a.height);
        if (d < best) best = d, chosen = i;
    }
    const auto& m = monitors[chosen];
    const double s = m.scale;
    const std::int64_t margin = px(8, s), rx = px(body.x, s), ry = px(body.y, s);
    const std::int64_t rw = std::max(0, px(body.w, s)), rh = std::max(0, px(body.h, s));
    const auto& a = m.work;
    std::int64_t nx = std::min<std::int64_t>(x, std::int64_t{a.x} + a.width - rx - rw - margin);
    // Applied after the upper bound, so on too narrow an area the body keeps its left margin and
    // runs over on the right.
    nx = std::max<std::int64_t>(nx, std::int64_t{a.x} + margin - rx);
    std::int64_t ny = std::min<std::int64_t>(y, std::int64_t{a.y} + a.height - ry - rh - margin);
    ny = std::max<std::int64_t>(ny, std::int64_t{a.y} + margin - ry);
    return ClampedPlace{clamp32(nx), clamp32(ny), m};
}

IndicatorFrame sized_at(std::int32_t x, std::int32_t y, double scale) {
    return {x, y, px_size(kPillWidth, scale), px_size(kPillHeight, scale)};
}

// At scale 1.5 a 2560 x 1400 work area at 0,0 gives a 720 x 270 window at 920,1139. The default
// body ends 16 logical pixels above the window's bottom, so it stands about 10 above the work
// area's edge.
IndicatorFrame bottom_centre_frame(const MonitorArea& monitor) {
    const auto frame = sized_at(0, 0, monitor.scale);
    const auto& a = monitor.work;
    const std::int64_t x = std::int64_t{a.x} + (std::int64_t{a.width} - frame.width) / 2;
    const std::int64_t y = std::int64_t{a.y} + a.height - std::int64_t{frame.height} + px(6, monitor.scale);
    return {clamp32(x), clamp32(y), frame.width, frame.height};
}

// The distance counts from a fixed origin, not from the last step, so roundings don't pile up
// during a drag: 10 at scale 1.5 from 100 gives 115.
platform::WindowPoint drag_target(platform::WindowPoint origin, double dx, double dy, double scale) {
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(scale) || scale <= 0) return origin;
    return {saturating_add(origin.x, px(dx, scale)), saturating_add(origin.y, px(dy, scale))};
}

std::optional<KeptPlace> parse_kept_place(std::string_view text) {
    auto parsed = core::base::parse_strict(text);
    if (!parsed) return std::nullopt;
    const Json& v = *parsed;
    std::optional<std::int32_t> x, y;
    if (v.is_object()) {
        if (!v.contains("x") || !v.contains("y")) return std::nullopt;
        x = whole_32(v["x"]), y = whole_32(v["y"]);
    } else if (v.is_array() && v.size() == 2) {
        x = whole_32(v[0]), y = whole_32(v[1]);
    }
    // Widened before std::abs, because the lowest 32-bit value has no positive counterpart. Text
    // of another shape leaves x and y empty and is refused here too.
    if (!x || !y || std::abs(std::int64_t{*x}) > kKeptPlaceLimit || std::abs(std::int64_t{*y}) > kKeptPlaceLimit)
        return std::nullopt;
    return KeptPlace{*x, *y};
}

std::optional<KeptPlace> read_kept_place(const std::filesystem::path& path) {
    auto text = core::base::read_file(path);
    if (!text) return std::nullopt;
    return parse_kept_place(*text);
}

std::expected<void, std::string> write_kept_place(const std::filesystem::path& path, KeptPlace place) {
    const std::string bytes = Json{{"x", place.x}, {"y", place.y}}.dump();
    return core::base::write_file_atomic(path, bytes,
                                         {.mode = 0600, .create_parents = true, .temp_name = "pill-place.json.tmp"});
}

std::vector<PillButton> parse_pill_buttons(std::string_view payload) {
    auto parsed = core::base::parse_strict(payload);
    if (!parsed || !parsed->is_array() || parsed->size() > 4) return {};
    std::vector<PillButton> out;
    for (const auto& entry : *parsed) {
        auto button = button_of(entry);
        // One bad entry empties the list, so a partly valid report never counts.
        if (!button) return {};
        out.push_back(*button);
    }
    return out;
}

std::optional<PillButton> largest_button(const std::vector<PillButton>& buttons) {
    std::optional<PillButton> best;
    for (const auto& b : buttons)
        if (!best || b.w * b.h >= best->w * best->h) best = b;
    return best;
}

// For the default body x = 90 lies on it and x = 390 doesn't. An empty list gives false.
bool over_buttons(const std::vector<PillButton>& buttons, double x, double y) {
    return std::any_of(buttons.begin(), buttons.end(),
                       [&](const PillButton& b) { return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h; });
}

}  // namespace velto::app::ui
