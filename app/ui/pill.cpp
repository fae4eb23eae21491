#include "app/ui/pill.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "app/handoff/handoff.h"
#include "app/state/shell_life.h"
#include "app/ui/pill_slots.h"
#include "core/base/log.h"
#include "platform/process.h"

namespace velto::app::ui {
namespace {

constexpr std::string_view kUiTarget = "velto_windows_lib::ui";
using namespace std::chrono_literals;

// The web windows a standing pill keeps clear of, in this order.
constexpr std::string_view kWebWindows[] = {"velto", "velto-local"};

detail::PillSlots& slots() { return detail::pill_slots(); }

core::base::Clock& clock() {
    const auto hooks = indicator_hooks();
    return hooks.clock ? *hooks.clock : core::base::system_clock();
}

std::optional<platform::WindowInfo> window_info(platform::App& app, std::string_view label) {
    for (auto& w : app.windows())
        if (w.label == label) return w;
    return std::nullopt;
}

// A web window that is there, visible and not minimised (a failed minimised query counts as not).
std::shared_ptr<platform::WindowControl> open_web_window(platform::App& app, std::string_view label) {
    const auto info = window_info(app, label);
    if (!info || !info->visible) return nullptr;
    auto control = app.window_control(label);
    if (!control || control->is_minimized().value_or(false)) return nullptr;
    return control;
}

std::optional<MonitorArea> window_monitor(platform::App& app, const std::vector<MonitorArea>& monitors) {
    const auto window = app.window_control(kIndicatorLabel);
    if (!window) return std::nullopt;
    const auto at = window->outer_position();
    const auto size = window->outer_size();
    if (!at || !size) return std::nullopt;
    return monitor_at(monitors, {static_cast<std::int32_t>(at->x + std::int64_t{size->width} / 2),
                                 static_cast<std::int32_t>(at->y + std::int64_t{size->height} / 2)});
}

// The pill steps aside to the top right when the web window would hide behind it.
std::optional<IndicatorFrame> stepped_aside(platform::App& app, const MonitorArea& m, const IndicatorFrame& fallback) {
    const double s = m.scale;
    const auto body = pill_body();
    const std::int64_t left = std::int64_t{fallback.x} + px(body.x, s), top = std::int64_t{fallback.y} + px(body.y, s);
    const std::int64_t right = left + px(body.w, s), bottom = top + px(body.h, s);
    for (const auto label : kWebWindows) {
        const auto web = open_web_window(app, label);
        if (!web) continue;
        const auto at = web->outer_position();
        const auto size = web->outer_size();
        if (!at || !size) continue;
        const bool overlaps = left < std::int64_t{at->x} + size->width && at->x < right &&
                              top < std::int64_t{at->y} + size->height && at->y < bottom;
        if (!overlaps) return std::nullopt;
        const auto x =
            saturating_add(std::int64_t{m.work.x} + m.work.width - px(24, s) - px(body.w, s), -px(body.x, s));
        const auto y = saturating_add(std::int64_t{m.work.y} + px(64, s), -px(body.y, s));
        if (x == fallback.x && y == fallback.y) return std::nullopt;
        return IndicatorFrame{x, y, fallback.width, fallback.height};
    }
    return std::nullopt;
}

// Centred on the open web window, 80 logical pixels above its bottom, never below the default.
IndicatorFrame over_web_window(platform::App& app, const MonitorArea& m, const IndicatorFrame& fallback) {
    for (const auto label : kWebWindows) {
        const auto web = open_web_window(app, label);
        if (!web) continue;
        const auto at = web->inner_position();
        const auto size = web->inner_size();
        if (!at || !size) continue;
        const std::int64_t cx = at->x + std::int64_t{size->width} / 2, cy = at->y + std::int64_t{size->height} / 2;
        const auto& a = m.work;
        if (cx < a.x || cy < a.y || cx >= std::int64_t{a.x} + a.width || cy >= std::int64_t{a.y} + a.height)
            return fallback;
        const std::int64_t x_high = std::max<std::int64_t>(std::int64_t{a.x} + a.width - fallback.width, a.x);
        const std::int64_t y_high = std::max<std::int64_t>(fallback.y, a.y);
        const std::int64_t x =
            std::clamp<std::int64_t>(at->x + (std::int64_t{size->width} - fallback.width) / 2, a.x, x_high);
        const std::int64_t y = std::clamp<std::int64_t>(
            std::int64_t{at->y} + size->height - fallback.height - px(80, m.scale), a.y, y_high);
        return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), fallback.width, fallback.height};
    }
    return fallback;
}

std::optional<platform::WindowPoint> centre_of(const std::optional<platform::ScreenRect>& r) {
    if (!r) return std::nullopt;
    return platform::WindowPoint{static_cast<std::int32_t>((std::int64_t{r->left} + r->right) / 2),
                                 static_cast<std::int32_t>((std::int64_t{r->top} + r->bottom) / 2)};
}

}  // namespace

std::vector<MonitorArea> monitor_areas(platform::App& app) {
    const auto monitors = app.monitors();
    if (!monitors) return {};
    return monitor_areas_of(*monitors);
}

std::optional<MonitorArea> foreground_monitor(platform::App& app) {
    const auto monitors = monitor_areas(app);
    const auto hooks = indicator_hooks();
    if (const auto centre = centre_of(hooks.foreground_rect ? hooks.foreground_rect() : std::nullopt))
        if (auto m = monitor_at(monitors, *centre)) return m;
    if (const auto cursor = app.cursor_position()) return monitor_at(monitors, *cursor);
    return std::nullopt;
}

std::optional<MonitorArea> cursor_monitor(platform::App& app) {
    const auto monitors = monitor_areas(app);
    if (const auto cursor = app.cursor_position())
        if (auto m = monitor_at(monitors, *cursor)) return m;
    if (monitors.empty()) return std::nullopt;
    return monitors.front();
}

PillButton pill_body() { return slots().buttons.get().largest.value_or(kDefaultPillBody); }

std::optional<IndicatorFrame> kept_place_frame(platform::App& app) {
    const auto kept = slots().kept.get();
    if (!kept) return std::nullopt;
    const auto fitted = clamp_to_work_area(kept->x, kept->y, pill_body(), monitor_areas(app));
    if (!fitted) return std::nullopt;
    return sized_at(fitted->x, fitted->y, fitted->monitor.scale);
}

void set_indicator_frame(platform::WindowControl& window, const IndicatorFrame& frame) {
    const auto put = [&] {
        (void)window.set_size({frame.width, frame.height});
        (void)window.set_position({frame.x, frame.y});
    };
    put();
    const auto at = window.outer_position();
    if (!at || *at != platform::WindowPoint{frame.x, frame.y}) put();
}

bool place_indicator(platform::App& app, PlaceMode mode, bool transient) {
    if (mode == PlaceMode::Leave) return true;
    if (pill_dragging()) return true;
    const auto window = app.window_control(kIndicatorLabel);
    if (!window) return true;
    std::optional<MonitorArea> monitor;
    if (mode == PlaceMode::Again) {
        monitor = window_monitor(app, monitor_areas(app));
        if (!monitor) monitor = foreground_monitor(app);
    } else {
        monitor = foreground_monitor(app);
        if (!monitor) monitor = window_monitor(app, monitor_areas(app));
    }
    if (!monitor) monitor = cursor_monitor(app);
    if (!monitor) return false;
    IndicatorFrame target = bottom_centre_frame(*monitor);
    if (!transient) {
        if (const auto kept = kept_place_frame(app))
            target = *kept;
        else if (const auto aside = slots().covered.load() ? stepped_aside(app, *monitor, target) : std::nullopt)
            target = *aside;
        else
            target = over_web_window(app, *monitor, target);
    }
    const auto at = window->outer_position();
    const auto size = window->outer_size();
    if (at && size && *at == platform::WindowPoint{target.x, target.y} &&
        *size == platform::WindowSize{target.width, target.height})
        return true;
    set_indicator_frame(*window, target);
    return true;
}

void replace_indicator(platform::App& app) {
    const auto info = window_info(app, kIndicatorLabel);
    if (!info || !info->visible) return;
    const auto placement = slots().placement.get();
    place_indicator(app, PlaceMode::Again, placement.placed_at ? placement.transient : true);
}

void on_indicator_moved(platform::App& app) {
    const auto info = window_info(app, kIndicatorLabel);
    if (!info || !info->visible) return;
    const auto now = clock().steady_now();
    const bool due = slots().moved_run.with([&](std::optional<detail::steady_time>& last) {
        if (last && now - *last < 1s) return false;
        last = now;
        return true;
    });
    if (due) replace_indicator(app);
}

void replace_indicator_after_close(platform::App& app) {
    const auto info = window_info(app, kIndicatorLabel);
    if (!info) return;
    const auto placement = slots().placement.get();
    if (!placement.placed_at || placement.transient) return;
    if (info->visible) place_indicator(app, PlaceMode::Again, false);
}

std::expected<std::filesystem::path, std::string> pill_place_path(platform::App& app) {
    const auto record = app.state().try_get<state::AppState>();
    if (!record || record->data_folder.empty()) return std::unexpected(std::string("no data folder"));
    return record->data_folder / kPillPlaceFile;
}

void keep_pill_place(platform::App& app, std::int32_t x, std::int32_t y) {
    slots().kept.set(KeptPlace{x, y});
    const auto path = pill_place_path(app);
    if (!path) return;
    if (auto written = write_kept_place(*path, {x, y}); !written)
        core::base::log_warn(kUiTarget, "indicator: the pill's place was not kept: {}", written.error());
}

void on_pill_buttons(platform::App&, const std::string& payload) {
    auto list = parse_pill_buttons(payload);
    auto largest = largest_button(list);
    slots().buttons.set({std::move(list), largest});
}

bool mouse_over_pill(platform::App& app, bool& gone) {
    const auto buttons = slots().buttons.get().list;
    const auto info = window_info(app, kIndicatorLabel);
    gone = !info;
    if (gone) return false;
    if (pill_dragging()) return true;
    if (buttons.empty() || !info->visible) return false;
    const auto window = app.window_control(kIndicatorLabel);
    if (!window) return false;
    const auto cursor = app.cursor_position();
    const auto inner = window->inner_position();
    const auto scale = window->scale_factor();
    if (!cursor || !inner || !scale || !std::isfinite(*scale) || *scale <= 0) return false;
    return over_buttons(buttons, (cursor->x - inner->x) / *scale, (cursor->y - inner->y) / *scale);
}

void watch_pill_buttons(platform::App& app) {
    bool transparent = true;
    for (;;) {
        bool gone = false;
        const bool over = mouse_over_pill(app, gone);
        if (gone) return;
        if (over == transparent)
            if (const auto window = app.window_control(kIndicatorLabel))
                if (window->set_ignore_cursor_events(!over)) transparent = !over;
        const bool any = !slots().buttons.get().list.empty();
        std::this_thread::sleep_for(any ? 40ms : 200ms);
    }
}

std::expected<void, std::string> create_indicator(platform::App& app) {
    platform::WindowSpec indicator{std::string(kIndicatorLabel), "velto://localhost/indicator.html", "velto", false};
    indicator.floating = platform::FloatingLook{kPillWidth, kPillHeight};
    if (!app.create_window(indicator)) return std::unexpected(std::string("the indicator window could not be made"));
    const auto window = app.window_control(kIndicatorLabel);
    if (window) {
        if (const auto monitor = cursor_monitor(app)) {
            const auto frame = sized_at(0, 0, monitor->scale);
            const auto& a = monitor->work;
            set_indicator_frame(
                *window,
                {static_cast<std::int32_t>(std::int64_t{a.x} + (std::int64_t{a.width} - frame.width) / 2),
                 saturating_add(std::int64_t{a.y} + a.height - std::int64_t{frame.height}, px(6, monitor->scale)),
                 frame.width, frame.height});
        }
        (void)window->set_ignore_cursor_events(true);
    }
    app.page_events().listen(std::string(kPillButtonsEvent),
                             [](platform::App& a, const std::string& label, const std::string& payload) {
                                 if (label == kIndicatorLabel) on_pill_buttons(a, payload);
                             });
    const auto path = pill_place_path(app);
    slots().kept.set(path ? read_kept_place(*path) : std::nullopt);
    auto live = std::make_shared<state::LiveApp>(app);
    slots().app.set(live);
    try {
        std::thread([live] {
            platform::set_thread_name(std::string(kPillButtonsEvent));
            watch_pill_buttons(*live);
        }).detach();
    } catch (const std::system_error& e) {
        core::base::log_warn(kUiTarget, "indicator: the button watch did not start: {}", e.what());
    }
    return {};
}

void stop_pill_drag() {
    slots().drag.with([](detail::Drag& d) { d.dragging = false; });
}

bool pill_dragging() { return slots().drag.get().dragging; }

std::expected<void, std::string> pill_place(platform::App& app, std::string_view action, std::optional<double> dx,
                                            std::optional<double> dy) {
    if (!window_info(app, kIndicatorLabel)) return std::unexpected(std::string("no pill"));
    const auto window = app.window_control(kIndicatorLabel);
    if (!window) return std::unexpected(std::string("no pill"));
    if (action == "pick") {
        const auto placement = slots().placement.get();
        if (!placement.placed_at || placement.transient) return {};
        const auto at = window->outer_position();
        if (!at) return std::unexpected(at.error());
        slots().drag.set({true, *at});
        return {};
    }
    if (action != "move" && action != "end") return std::unexpected("no such action: " + std::string(action));
    const auto drag = slots().drag.get();
    if (!drag.dragging) return {};
    const double scale = window->scale_factor().value_or(1.0);
    auto target = drag_target(drag.origin, dx.value_or(0), dy.value_or(0), scale);
    if (const auto clamped = clamp_to_work_area(target.x, target.y, pill_body(), monitor_areas(app)))
        target = {clamped->x, clamped->y};
    (void)window->set_position(target);
    if (action == "end") {
        stop_pill_drag();
        keep_pill_place(app, target.x, target.y);
    }
    return {};
}

void pill_covered(platform::App& app, std::string_view label, const std::optional<std::string>& address, bool on) {
    const auto record = app.state().try_get<state::AppState>();
    if (!record || !handoff::shows_own_origin(label, address, handoff::web_app_origin(*record))) return;
    if (slots().covered.exchange(on) != on) replace_indicator(app);
}

}  // namespace velto::app::ui
