#include "app/local_web/screens_window.h"

#include <boost/url/parse.hpp>

#include "app/crash/crash.h"
#include "app/handoff/handoff.h"
#include "app/handoff/page_scripts.h"
#include "app/local_web/local_origin.h"
#include "app/local_web/screens_start.h"
#include "app/local_web/screens_window_rules.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/ui/home_window.h"
#include "app/ui/indicator.h"
#include "app/ui/web_rules.h"
#include "app/ui/web_window.h"
#include "app/ui/web_window_open.h"
#include "core/base/log.h"
#include "core/base/url.h"
#include "core/bridge/bridge.h"
#include "core/screens/screens.h"
#include "core/store/data_folder.h"

namespace velto::app::local_web {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::local_web";
constexpr std::string_view kThemeKey = "mirt:theme";

void show_home(platform::App& app) { ui::show_home(app); }

// Clears the opening flag however the opening ends.
struct OpeningHeld {
    ~OpeningHeld() { screens_window_opening().store(false); }
};

// The local screens are not in use: the signed-in web window, tried once more after a session
// change while somebody is still signed in, else the home.
void web_window_road(platform::App& app, const std::optional<std::string>& path) {
    if (!ui::open_web_window(app, path)) return;
    auto state = app.state().try_get<state::AppState>();
    const bool signed_in = state && state->session && state->session->is_signed_in();
    if (signed_in && !ui::open_web_window(app, path)) return;
    show_home(app);
}

// An existing window: moved to the path (through the page's router while it holds unsaved input),
// then raised.
void move_window(platform::App& app, const std::optional<std::string>& path) {
    if (path) {
        const std::string address = std::string(ui::kLocalOrigin) + *path;
        if (const auto target = boost::urls::parse_uri(address)) {
            auto* marks = handoff::marks_of(kLocalLabel);
            if (marks && marks->unsaved.load()) {
                if (const auto script = handoff::router_push_script(std::string(target->encoded_resource())))
                    (void)app.eval_script(kLocalLabel, *script);
            } else {
                (void)app.navigate(kLocalLabel, target->buffer());
            }
        }
    }
    ui::raise_window(app, kLocalLabel);
}

// The screens script for the API the bridge relays to and the signed-in person's session handle.
std::string screens_script_for(const state::AppState& state) {
    const std::string api = state.bridge ? core::base::url_origin(state.bridge->api_base()) : std::string("null");
    const auto user = state.session ? state.session->signed_in_user() : std::nullopt;
    return handoff::screens_script(api, core::screens::session_handle(user ? user->id : std::string()));
}

platform::WebWindowSpec screens_window_description(const state::AppState& state,
                                                   const std::optional<std::string>& path) {
    std::string start = std::string(ui::kLocalOrigin) + path.value_or("/");
    // An in-app path that is no valid address part (a space, a byte above ASCII) opens the start page.
    if (!boost::urls::parse_uri(start)) start = std::string(ui::kLocalOrigin) + "/";
    platform::WebWindowSpec described;
    described.label = std::string(kLocalLabel);
    described.url = std::move(start);
    described.title = "velto";
    described.width = kScreensWidth;
    described.height = kScreensHeight;
    described.min_width = kScreensMinWidth;
    described.min_height = kScreensMinHeight;
    described.init_scripts = {std::string(handoff::kAppFlagScript), screens_script_for(state),
                              handoff::init_script(ui::kLocalOrigin), handoff::layer_script(ui::kLocalOrigin)};
    described.handlers = local_window_handlers(ui::web_base(state));
    described.data_folder = core::store::webview_folder().value_or(std::filesystem::path());
    return described;
}

void build_window(platform::App& app, const state::AppState& state, const std::optional<std::string>& path) {
    const auto described = screens_window_description(state, path);
    // Brings the page storage up to date for the person before the first page asks for it.
    if (state.page_storage) (void)state.page_storage->get(kThemeKey);
    if (auto built = app.create_web_window(described); !built) {
        if (app.raise(kLocalLabel)) {
            core::base::log_warn(kTarget, "local screens window: {}; showing the open one", built.error());
            return;
        }
        core::base::log_error(kTarget, "local screens window: {}", built.error());
        // Without the web runtime, trying again cannot help: the shell's notice says what can.
        if (app.pages_unavailable()) return;
        crash::report_message("velto-error:screens-window");
        ui::notify_key(app, state, "web.openFailed");
        return;
    }
    (void)app.show_window(kLocalLabel);
    ui::raise_window(app, kLocalLabel);
}

}  // namespace

std::atomic<bool>& screens_window_opening() {
    static std::atomic<bool> opening{false};
    return opening;
}

void open_screens_now(platform::App& app, const std::optional<std::string>& path) {
    auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    if (!local_screens_wanted(*state)) return web_window_road(app, path);
    if (!ui::wait_web_profile_gate(app, *state, state::command_runtime().clock())) return;
    if (!state->session || !state->session->signed_in_user()) {
        core::base::log_info(kTarget, "local screens window: nobody is signed in; the home shows");
        return show_home(app);
    }
    if (screens_window_opening().exchange(true)) {
        if (ui::window_exists(app, kLocalLabel)) ui::raise_window(app, kLocalLabel);
        return;
    }
    OpeningHeld held;
    if (ui::window_exists(app, kLocalLabel)) return move_window(app, path);
    build_window(app, *state, path);
}

void open_screens_window(platform::App& app, const std::optional<std::string>& path) {
    auto live = state::LiveApp::of(app);
    const auto in_app = path && ui::is_local_path(*path) ? path : std::nullopt;
    state::command_runtime().spawn([live, in_app] { open_screens_now(*live, in_app); });
}

}  // namespace velto::app::local_web
