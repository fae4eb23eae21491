#include "app/ui/home_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "app/config/access_table.h"
#include "app/config/app_context.h"
#include "app/crash/crash.h"
#include "app/state/app_state.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "app/ui/pill.h"
#include "app/ui/quit_answer.h"
#include "app/ui/web_rules.h"
#include "app/ui/web_window.h"
#include "app/windows/home_marks.h"
#include "app/windows/sign_out_marks.h"
#include "app/windows/window_state.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/store/data_folder.h"
#include "platform/process.h"

namespace velto::app::ui {
namespace {

using core::base::log_error;
using core::base::log_warn;

constexpr double kMarginAcross = 24;
constexpr double kMarginDown = 64;
constexpr double kSmallest = 320;
constexpr platform::WindowSize kLayerFallback{1280, 840};

struct Flags {
    std::atomic<bool> notice_running{false};
    // The home window's check and the start of its build are one step under this lock: a second
    // request while a build runs finds `home_building` set and leaves the window to that build.
    std::mutex home_mu;
    bool home_building = false;
    std::mutex grant_mu;
    // Set once the layers' permission set was added; never cleared in a run.
    bool layer_commands_granted = false;
};

Flags& flags() {
    static auto* f = new Flags();
    return *f;
}

std::uint32_t physical(double logical, double scale) {
    const double v = std::round(logical * scale);
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
}

std::int32_t centre_axis(std::int32_t at, std::uint32_t area, std::uint32_t size) {
    const auto offset = (static_cast<std::int64_t>(area) - static_cast<std::int64_t>(size)) / 2;
    const auto pos = std::max<std::int64_t>(static_cast<std::int64_t>(at) + offset, at);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(pos, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// A window of the application (not a layer) with this label.
bool window_here(platform::App& app, std::string_view label) {
    const auto windows = app.windows();
    return std::any_of(windows.begin(), windows.end(),
                       [&](const platform::WindowInfo& w) { return w.label == label && w.parent.empty(); });
}

// The window a layer lives in; none when no layer has the label.
std::optional<std::string> layer_window(platform::App& app, std::string_view label) {
    for (const auto& w : app.windows())
        if (w.label == label && !w.parent.empty()) return w.parent;
    return std::nullopt;
}

// "velto", else "velto-local", when one of them is open. A web window that stepped aside (hidden:
// closed by the person, or out of the way of a sign-out) holds no notice: it would go unseen.
std::optional<std::string_view> open_web_window(platform::App& app) {
    const auto windows = app.windows();
    for (const auto label : {kWebWindowLabel, kLocalWebWindowLabel})
        for (const auto& w : windows)
            if (w.label == label && w.parent.empty()) {
                if (w.visible) return label;
                const auto control = app.window_control(label);
                if (control && control->is_minimized().value_or(false)) return label;
            }
    return std::nullopt;
}

platform::WindowSize inner_size_of(platform::App& app, std::string_view window) {
    if (const auto control = app.window_control(window))
        if (const auto size = control->inner_size()) return *size;
    return kLayerFallback;
}

// Layers may only show the application's own pages.
bool app_page_only(const std::string& url) {
    const auto parsed = boost::urls::parse_uri(url);
    return parsed && is_app_asset_url(*parsed);
}

platform::LayerSpec layer_spec(platform::App& app, std::string_view label, std::string_view window) {
    platform::LayerSpec layer;
    layer.label = std::string(label);
    layer.url = std::string(state::kHomeUrl);
    layer.navigation = app_page_only;
    layer.data_folder = core::store::webview_folder().value_or(std::filesystem::path());
    layer.size = inner_size_of(app, window);
    return layer;
}

// The threads that build the home window or its layer, counted so that tests can wait for them.
struct OwnThreads {
    std::mutex mu;
    std::condition_variable ended;
    int running = 0;
};

OwnThreads& own_threads() {
    static auto* threads = new OwnThreads();
    return *threads;
}

// Runs the body on a thread of its own; a thread that cannot start is a broken invariant (the
// exception ends the process).
void on_own_thread(platform::App& app, void (*body)(platform::App&)) {
    auto& threads = own_threads();
    {
        std::lock_guard lk(threads.mu);
        ++threads.running;
    }
    std::thread([live = state::LiveApp::of(app), body]() mutable {
        platform::set_thread_name("velto-home");
        struct Done {
            ~Done() {
                auto& threads = own_threads();
                std::lock_guard lk(threads.mu);
                --threads.running;
                threads.ended.notify_all();
            }
        } done;
        // The thread's handle on the shell goes before its count does: whoever waits for the
        // threads finds the shell no longer held by one of them.
        const auto held = std::move(live);
        body(*held);
    }).detach();
}

// The home-window thread: builds the window, then lets the next request look again.
void build_home_window_once(platform::App& app) {
    struct Done {
        ~Done() {
            auto& f = flags();
            std::lock_guard lk(f.home_mu);
            f.home_building = false;
        }
    } done;
    build_home_window(app);
}

// The origin as a page's location.origin writes it: scheme, host and a port that is not the default.
std::optional<std::string> page_origin(boost::urls::url_view url) {
    const auto scheme = core::base::ascii_lower(url.scheme());
    if ((scheme != "http" && scheme != "https") || !url.has_authority() || url.encoded_host().empty())
        return std::nullopt;
    std::string origin = scheme + "://" + core::base::ascii_lower(url.encoded_host());
    if (url.has_port() && url.port_number() != (scheme == "https" ? 443 : 80)) origin += ":" + std::string(url.port());
    return origin;
}

}  // namespace

WindowPlacement place_on(const MonitorArea& monitor, double width, double height, double min_width, double min_height) {
    const double scale = monitor.scale > 0 ? monitor.scale : 1.0;
    const auto available = [&](std::uint32_t physical_size, double margin) {
        return std::max(physical_size / scale - margin, kSmallest);
    };
    const double across = available(monitor.work.width, kMarginAcross);
    const double down = available(monitor.work.height, kMarginDown);
    WindowPlacement p;
    p.width = std::isnan(across) ? width : std::min(width, across);
    p.height = std::isnan(down) ? height : std::min(height, down);
    p.min_width = std::min(min_width, p.width);
    p.min_height = std::min(min_height, p.height);
    p.size = {physical(p.width, scale), physical(p.height, scale)};
    p.position = centred_on(monitor.work, p.size);
    return p;
}

platform::WindowPoint centred_on(const platform::WorkArea& work, platform::WindowSize size) {
    return {centre_axis(work.x, work.width, size.width), centre_axis(work.y, work.height, size.height)};
}

void prepare_window(platform::App& app, std::string_view label, double width, double height, double min_width,
                    double min_height) {
    const auto window = app.window_control(label);
    if (window) (void)window->set_title_bar_colours(kTitleBarColours);
    state::subsystems().tray->refresh(app);
    if (!window) return;
    const auto places = windows::keeps_place(label) ? app.state().try_get<windows::WindowPlaces>() : nullptr;
    if (places)
        if (const auto saved = places->load_for_window(label, *window)) {
            places->apply_saved(*window, *saved, min_width, min_height);
            return;
        }
    auto monitor = foreground_monitor(app);
    if (!monitor) monitor = cursor_monitor(app);
    if (!monitor) return;
    const auto placed = place_on(*monitor, width, height, min_width, min_height);
    const auto put = [&](platform::WindowPoint at) {
        (void)window->set_position(at);
        (void)window->set_min_size(placed.min_width, placed.min_height);
        (void)window->set_size(placed.size);
    };
    put(placed.position);
    // Centred again by the outer frame, once it can be read.
    if (const auto outer = window->outer_size()) put(centred_on(monitor->work, *outer));
    if (places) places->spawn_saver(std::string(label), window);
}

bool raise_window_by_label(platform::App& app, std::string_view label) {
    if (!window_here(app, label)) return false;
    (void)app.raise(label);
    return true;
}

std::atomic<bool>& home_notice_running() { return flags().notice_running; }

void show_home(platform::App& app) {
    if (!open_web_window(app)) {
        // The home page's layer in a web window that stepped aside (hidden for a sign-out question,
        // or closed by the person) would take what is meant for the person, a question among it,
        // where nobody sees it: it goes, and the home window is the one home page that hears.
        if (layer_window(app, kHomeNotice)) (void)app.close_window(kHomeNotice);
        return open_home_window(app);
    }
    if (window_here(app, state::kHomeWindow)) (void)app.close_window(state::kHomeWindow);
    if (home_notice_running().exchange(true)) return;
    // Granted from the caller's handle, which reaches the permission tables.
    grant_layer_commands(app);
    on_own_thread(app, show_home_notice);
}

void open_home_window(platform::App& app) {
    auto& f = flags();
    {
        std::lock_guard lk(f.home_mu);
        if (f.home_building) return;
        if (!window_here(app, state::kHomeWindow)) {
            f.home_building = true;
            on_own_thread(app, build_home_window_once);
            return;
        }
    }
    (void)app.raise(state::kHomeWindow);
}

void build_home_window(platform::App& app) {
    platform::WindowSpec home{std::string(state::kHomeWindow), std::string(state::kHomeUrl), std::string(kProductName),
                              true};
    home.init_scripts = {std::string(kNoticePageScript)};
    if (!app.create_window(home)) {
        log_error(kUiTarget, "notice window: a window labelled home exists already");
        return;
    }
    prepare_window(app, state::kHomeWindow, 1280, 840, 800, 480);
}

void show_home_notice(platform::App& app) {
    struct Done {
        ~Done() { home_notice_running() = false; }
    } done;
    const auto window = open_web_window(app);
    if (window && show_notice_layer(app, *window)) return;
    // The person still gets the home page: in its own window.
    home_notice_running() = false;
    open_home_window(app);
}

bool show_notice_layer(platform::App& app, std::string_view window) {
    if (const auto holder = layer_window(app, kHomeNotice)) {
        if (*holder == window) {
            (void)app.raise(window);
            (void)app.focus_layer(kHomeNotice);
            app.emit_to(kHomeNotice, "home-page", platform::Json(nullptr));
            return true;
        }
        (void)app.close_window(kHomeNotice);
    }
    grant_layer_commands(app);
    auto layer = layer_spec(app, kHomeNotice, window);
    layer.init_scripts = {std::string(kNoticePageScript)};
    if (auto added = app.add_layer(window, layer); !added) {
        log_error(kUiTarget, "notice layer: {}", added.error());
        return false;
    }
    (void)app.raise(window);
    (void)app.focus_layer(kHomeNotice);
    return true;
}

bool home_has_question(const state::AppState& state) {
    if (quit_answer_waiting()) return true;
    if (windows::sign_out_ask_flags().question_waiting.load() ||
        (state.session && state.session->sign_out_question_open.load()))
        return true;
    return windows::meeting_consent_pending() || crash::report_question_open();
}

bool open_your_velto_layer(platform::App& app, std::string_view window) {
    if (!window_here(app, window)) return false;
    ++layer_generation();
    if (const auto holder = layer_window(app, kYourVeltoLayer)) {
        if (*holder == window) {
            (void)app.show_window(kYourVeltoLayer);
            (void)app.focus_layer(kYourVeltoLayer);
            app.emit_to(kYourVeltoLayer, "home-page", platform::Json(nullptr));
            return true;
        }
        (void)app.close_window(kYourVeltoLayer);
    }
    grant_layer_commands(app);
    if (auto added = app.add_layer(window, layer_spec(app, kYourVeltoLayer, window)); !added) {
        log_error(kUiTarget, "Your velto layer: {}", added.error());
        return false;
    }
    (void)app.raise(window);
    (void)app.focus_layer(kYourVeltoLayer);
    return true;
}

void grant_layer_commands(platform::App& app) {
    auto& f = flags();
    std::lock_guard lk(f.grant_mu);
    if (f.layer_commands_granted) return;
    const auto authority = app.state().try_get<config::PermissionAuthority>();
    const bool added = authority && authority->table && authority->table->add_set(config::your_velto_layer_set());
    if (!added) {
        log_warn(kUiTarget, "Your velto layer: its commands could not be granted");
        return;
    }
    f.layer_commands_granted = true;
}

void tell_app_shown(platform::App& app, std::string_view label) {
    std::optional<std::string> origin;
    if (label == kLocalWebWindowLabel) {
        origin = std::string(kLocalOrigin);
    } else if (label == kWebWindowLabel) {
        const auto state = app.state().try_get<state::AppState>();
        if (!state) return;
        origin = page_origin(web_base(*state));
    }
    if (!origin || !window_here(app, label)) return;
    const auto quoted = [](std::string_view text) { return nlohmann::json(std::string(text)).dump(); };
    (void)app.eval_script(label, "if (window.top === window && location.origin === " + quoted(*origin) +
                                     ") { window.dispatchEvent(new CustomEvent(" + quoted("mirt:app-shown") + ")); }");
}

namespace detail {
void wait_for_home_threads() {
    auto& threads = own_threads();
    std::unique_lock lk(threads.mu);
    threads.ended.wait_for(lk, std::chrono::seconds(10), [&] { return threads.running == 0; });
}

void reset_home_window() {
    auto& f = flags();
    f.notice_running = false;
    {
        std::lock_guard lk(f.home_mu);
        f.home_building = false;
    }
    std::lock_guard lk(f.grant_mu);
    f.layer_commands_granted = false;
}
}  // namespace detail

}  // namespace velto::app::ui
