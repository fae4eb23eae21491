#include "app/velto_connect/section.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "app/config/access_table.h"
#include "app/config/app_context.h"
#include "app/velto_connect/moving.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/slots.h"
#include "app/velto_connect/status_report.h"
#include "core/base/log.h"
#include "core/recorder/switches.h"
#include "core/recorder_keys/key_marks.h"
#include "core/service/records.h"

namespace velto::app::velto_connect {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::velto_connect";
constexpr std::string_view kFlowTarget = "velto_windows_lib::velto_connect::flow";

struct Grant {
    std::mutex mu;
    bool granted = false;
    bool tasks_started = false;
    flow::GrantHooks hooks;
};
Grant& grant_state() {
    static Grant g;
    return g;
}

bool grants(const core::service::Me& me) {
    return std::find(me.capabilities.begin(), me.capabilities.end(), kConnectCapability) != me.capabilities.end();
}

// The profile read of the person, quiet: true only when it granted the section in time.
bool granted_for(const state::AppState& state, std::string_view user_id, core::base::Runtime& runtime) {
    const auto token = state.session ? state.session->token_for_user(user_id) : std::nullopt;
    if (!token) return false;
    return read_profile(state, *token, runtime).kind == ProfileRead::Kind::Granted;
}

}  // namespace

ProfileRead read_profile(const state::AppState& state, const std::string& token, core::base::Runtime& runtime) {
    auto& clock = runtime.clock();
    const auto deadline = clock.steady_now() + kProfileLimit;
    if (!state.api) return {ProfileRead::Kind::Failed, "no service client"};
    auto read = runtime.spawn_blocking([api = state.api, token] { return api->me(token); });
    while (read.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (clock.steady_now() >= deadline) return {ProfileRead::Kind::Late, {}};
    auto me = read.get();
    if (!me) return {ProfileRead::Kind::Failed, me.error().display()};
    return {grants(*me) ? ProfileRead::Kind::Granted : ProfileRead::Kind::NotGranted, {}};
}

std::expected<platform::Json, std::string> velto_view(platform::App& app, const state::AppState& state,
                                                      std::string_view webview, core::base::Runtime& runtime) {
    if (webview != kYourVeltoLabel) return std::unexpected(std::string(kNotFromThisWindow));
    const auto shown = [](bool yes) { return platform::Json{{"shown", yes}}; };
    const auto before = page_person();
    auto user = state.session ? state.session->signed_in_user() : std::nullopt;
    const bool same_person = before && user && user->id == *before;
    if (before && !same_person) flow::reset(state);
    // The page opened again for the same person keeps its person while the account is read, so
    // that an automatic reconnect looking meanwhile does not take the page for closed.
    if (!same_person) set_page_person(std::nullopt);
    const auto hidden = [&] {
        set_page_person(std::nullopt);
        return shown(false);
    };
    if (!user) return hidden();
    const auto token = state.session->token_for_user(user->id);
    if (!token) return hidden();
    const auto read = read_profile(state, *token, runtime);
    switch (read.kind) {
        case ProfileRead::Kind::Late:
            core::base::log_info(kTarget, "Your velto section: account not read in time");
            return hidden();
        case ProfileRead::Kind::Failed:
            core::base::log_info(kTarget, "Your velto section: account not read: {}", read.error);
            return hidden();
        case ProfileRead::Kind::NotGranted: return hidden();
        case ProfileRead::Kind::Granted: break;
    }
    set_page_person(user->id);
    flow::grant_commands(app, core::recorder::RecorderSwitches::current().connects());
    return shown(true);
}

bool page_available(const state::AppState& state, core::base::Runtime& runtime, bool connect_on) {
    if (!connect_on || !state.session) return false;
    const auto user = state.session->signed_in_user();
    if (!user) return false;
    if (const auto person = page_person(); person && *person == user->id) return true;
    return granted_for(state, user->id, runtime);
}

bool allow_page_for(const state::AppState& state, std::string_view user_id, core::base::Runtime& runtime) {
    if (const auto person = page_person(); person && *person == user_id) return true;
    if (!granted_for(state, user_id, runtime)) return false;
    const auto now = state.session->signed_in_user();
    if (!now || now->id != user_id) return false;
    set_page_person(std::string(user_id));
    return true;
}

std::shared_ptr<core::recorder_keys::KeyNotes> takeover_note_store(const state::AppState& state) {
    return core::recorder_keys::key_notes_for(state.data_folder / kTakeoverNoteFile);
}

void flow::set_grant_hooks(GrantHooks hooks) {
    auto& g = grant_state();
    std::lock_guard lk(g.mu);
    g.hooks = std::move(hooks);
}

void flow::change_grant_hooks(const std::function<void(GrantHooks&)>& change) {
    auto& g = grant_state();
    std::lock_guard lk(g.mu);
    change(g.hooks);
}

void flow::grant_commands(platform::App& app, bool connect_on) {
    auto& g = grant_state();
    GrantHooks hooks;
    bool start_tasks = false;
    {
        std::lock_guard lk(g.mu);
        if (g.granted || !connect_on) return;
        hooks = g.hooks;
        start_tasks = !std::exchange(g.tasks_started, true);
    }
    (void)set_application(state::LiveApp::of(app));
    const auto handle = application();
    if (start_tasks) {
        if (hooks.start_moving)
            hooks.start_moving(handle);
        else
            moving::start_tasks();
        if (hooks.start_status_report)
            hooks.start_status_report(handle);
        else
            status::start_report_task();
    }
    const auto authority = app.state().try_get<config::PermissionAuthority>();
    bool added = false;
    if (authority && authority->table) {
        std::lock_guard lk(g.mu);
        if (!g.granted) {
            auto result = authority->table->add_set(config::home_velto_flow_set());
            g.granted = result.has_value();
        }
        added = g.granted;
    }
    if (!added) core::base::log_warn(kFlowTarget, "Your velto: the flow's commands could not be granted");
    if (hooks.grant_bar_presses) hooks.grant_bar_presses(app);
}

namespace detail {
void reset_section() {
    auto& g = grant_state();
    std::lock_guard lk(g.mu);
    g.granted = false;
    g.tasks_started = false;
    g.hooks = {};
}
}  // namespace detail

}  // namespace velto::app::velto_connect
