/*
 * Keeps the bar's window in line with what the rest of the program is doing. The once-a-second
 * tick, the indicator's change, an opening and a delayed collapse all end in place, which works
 * out from the current flags whether the bar is hidden or shown, and where. Callers set their flag
 * first and then call place. The flags are atomics because these calls come from different
 * threads, and the hooks are copied out under a mutex.
 */
#include <atomic>
#include <mutex>
#include <thread>

#include "app/idle_bar/idle_bar.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/ui/pill.h"
#include "app/windows/session_state.h"
#include "core/base/log.h"
#include "platform/popup_menu.h"
#include "platform/process.h"

namespace velto::app::idle_bar {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib";
using namespace std::chrono_literals;

std::atomic<bool> g_open{false};
// Numbers the opens and closes, so that a delayed collapse can tell whether it is still the latest
// request.
std::atomic<std::uint64_t> g_generation{0};
std::atomic<bool> g_indicator_up{false};

IdleBarHooks default_hooks() {
    IdleBarHooks h;
    h.full_screen = [] { return windows::is_full_screen_in_front(std::nullopt); };
    h.monitor = [](platform::App& app) { return ui::foreground_monitor(app); };
    h.after = [](std::chrono::milliseconds delay, std::function<void()> fn) {
        state::command_runtime().after(delay, std::move(fn));
    };
    h.request_meeting_start = [](platform::App&) {
        core::base::log_info(kTarget, "idle bar: no meeting start in this build; nothing records");
    };
    h.every_second = [](std::function<bool()> step) {
        try {
            // The first step runs at once, the next ones a second apart, until a step answers
            // false. If the thread cannot start, the bar is still placed by the other callers of
            // place.
            std::thread([step = std::move(step)] {
                platform::set_thread_name("idle-bar");
                while (step()) std::this_thread::sleep_for(1s);
            }).detach();
        } catch (const std::system_error& e) {
            core::base::log_warn(kTarget, "idle bar: the tick did not start: {}", e.what());
        }
    };
    h.meeting_keys = [] { return std::optional<core::shortcuts::KeyPreset>(); };
    return h;
}

std::mutex& hooks_mutex() {
    static std::mutex mu;
    return mu;
}

IdleBarHooks& current_hooks() {
    // Allocated once and never deleted, so the detached tick thread cannot meet destroyed hooks
    // while the process exits. Callers hold hooks_mutex.
    static auto* hooks = new IdleBarHooks(default_hooks());
    return *hooks;
}

bool signed_in(platform::App& app) {
    const auto state = app.state().try_get<state::AppState>();
    return state && state->session && state->session->is_signed_in();
}

bool frame_is(platform::WindowControl& window, const ui::IndicatorFrame& frame) {
    const auto at = window.outer_position();
    const auto size = window.outer_size();
    return at && size && at->x == frame.x && at->y == frame.y && size->width == frame.width &&
           size->height == frame.height;
}

void request_frame(platform::WindowControl& window, const ui::IndicatorFrame& frame) {
    (void)window.set_size({frame.width, frame.height});
    (void)window.set_position({frame.x, frame.y});
}

}  // namespace

// Returns a copy, so the hooks run outside the mutex and may themselves read or replace the hooks.
IdleBarHooks idle_bar_hooks() {
    std::lock_guard lk(hooks_mutex());
    return current_hooks();
}

void set_idle_bar_hooks(IdleBarHooks hooks) {
    std::lock_guard lk(hooks_mutex());
    current_hooks() = std::move(hooks);
}

// On a work area of 1920 x 1040 at 0,0 and scale 1, the open bar is at x (1920 - 360) / 2 = 780, y
// 1040 - 4 - 84 = 952, and the closed one at 922, 1018. Both end at 1036, so the bar grows upwards
// from a fixed bottom edge. The sums use 64 bits so that extreme monitor positions do not
// overflow.
ui::IndicatorFrame bar_frame(const ui::MonitorArea& monitor, bool open) {
    const double s = monitor.scale;
    const auto width = ui::px_size(open ? kOpenWidth : kClosedWidth, s);
    const auto height = ui::px_size(open ? kOpenHeight : kClosedHeight, s);
    const std::int64_t gap = ui::px(kGap, s);
    const auto& a = monitor.work;
    const std::int64_t x = std::int64_t{a.x} + (std::int64_t{a.width} - std::int64_t{width}) / 2;
    const std::int64_t y = std::int64_t{a.y} + std::int64_t{a.height} - gap - std::int64_t{height};
    return {ui::saturating_add(x, 0), ui::saturating_add(y, 0), width, height};
}

bool place(platform::App& app) {
    std::optional<platform::WindowInfo> info;
    for (auto& w : app.windows())
        if (w.label == kLabel) info = std::move(w);
    // This false is also what ends the tick, so stepping aside below must answer true.
    if (!info) return false;
    const auto hooks = idle_bar_hooks();
    const auto monitor = hooks.monitor ? hooks.monitor(app) : std::nullopt;
    // A shell without pages would show the bar's ground only: it stays aside.
    const bool aside = !monitor || !signed_in(app) || g_indicator_up.load() ||
                       (hooks.full_screen && hooks.full_screen()) || app.pages_unavailable();
    if (aside) {
        if (info->visible) app.hide_window(kLabel);
        // Once the reason to step aside is gone, the bar comes back as the closed handle.
        g_open = false;
        return true;
    }
    const auto frame = bar_frame(*monitor, g_open.load());
    // A bar already in its frame gets no requests, which keeps the tick from moving it every
    // second. If the frame does not match after the first request it is asked for once more; after
    // that the next call of place tries again.
    if (const auto window = app.window_control(kLabel); window && !frame_is(*window, frame)) {
        request_frame(*window, frame);
        if (!frame_is(*window, frame)) request_frame(*window, frame);
    }
    if (!info->visible) app.show_window(kLabel);
    return true;
}

void indicator_changed(platform::App& app, bool up) {
    // Places the bar just when the value really changes; a repeated true does nothing.
    if (g_indicator_up.exchange(up) != up) place(app);
}

void collapse_later(platform::App& app) {
    const auto generation = ++g_generation;
    auto live = std::make_shared<state::LiveApp>(app);
    // With number 5 taken here and open_bar raising it to 6 within the 450 ms, the callback finds
    // 6 and leaves the bar open. It runs after this call has returned, so it holds the shared
    // LiveApp instead of the app reference.
    idle_bar_hooks().after(kCollapseDelay, [live, generation] {
        if (g_generation.load() != generation) return;
        g_open = false;
        place(*live);
    });
}

void open_bar(platform::App& app) {
    ++g_generation;
    g_open = true;
    place(app);
}

bool is_open() { return g_open.load(); }

void reset() {
    g_open = false;
    g_generation = 0;
    g_indicator_up = false;
}

// Without a window neither the menu handler nor the tick is set up. A shell without pop-up menus
// loses only the handler.
void create(platform::App& app) {
    platform::WindowSpec bar{std::string(kLabel), std::string(kUrl), "velto", false};
    bar.floating = platform::FloatingLook{kClosedWidth, kClosedHeight};
    if (!app.create_window(bar)) {
        core::base::log_warn(kTarget, "idle bar: the window could not be made");
        return;
    }
    if (const auto menus = platform::popup_menus(app))
        menus->on_press([](platform::App& a, const std::string& id) { button_pressed(a, id); });
    if (const auto tick = idle_bar_hooks().every_second)
        tick([live = std::make_shared<state::LiveApp>(app)] { return place(*live); });
}

}  // namespace velto::app::idle_bar
