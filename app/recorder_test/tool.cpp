/*
 * Switches the recorder test page on, opens its window and routes its commands. The page exists
 * only when the build includes it and the environment variable is "1"; the window, command and
 * event entry points each check this for themselves. open_window() grants the page its commands
 * before it makes the window, invoke_handler() then looks each command up in a sorted table and
 * runs its body on the blocking pool, and closing the window starts the give-back of a prepared
 * set-up.
 */
#include "app/recorder_test/tool.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "app/commands/invoke.h"
#include "app/config/access_table.h"
#include "app/config/app_context.h"
#include "app/recorder_test/bodies.h"
#include "app/recorder_test/section.h"
#include "app/state/runtime.h"
#include "core/base/log.h"

#ifndef VELTO_RECORDER_TEST_TOOL
// Off unless the build defines it, and then enabled() is false whatever the environment says.
#define VELTO_RECORDER_TEST_TOOL 0
#endif

namespace velto::app::recorder_test {
namespace {

// Pairs a full command name, prefix included, with the function that answers it.
struct TestCommand {
    std::string_view name;
    Answer (*body)(Args&);
};

// Sorted by name.
constexpr std::array<TestCommand, 21> kCommands = {{
    {"recorder_test_bt_check", bt_check_body},
    {"recorder_test_bt_open_settings", bt_open_settings_body},
    {"recorder_test_connect", connect_body},
    {"recorder_test_disconnect", disconnect_body},
    {"recorder_test_fetch", fetch_body},
    {"recorder_test_give_cancel", give_cancel_body},
    {"recorder_test_give_read", give_read_body},
    {"recorder_test_give_send", give_send_body},
    {"recorder_test_info", info_body},
    {"recorder_test_key_cancel", key_cancel_body},
    {"recorder_test_key_confirm", key_confirm_body},
    {"recorder_test_key_start", key_start_body},
    {"recorder_test_key_wait", key_wait_body},
    {"recorder_test_link_check", link_check_body},
    {"recorder_test_list", list_body},
    {"recorder_test_new_velto_cancel", new_cancel_body},
    {"recorder_test_new_velto_finish", new_finish_body},
    {"recorder_test_new_velto_prepare", new_prepare_body},
    {"recorder_test_pair_only", pair_only_body},
    {"recorder_test_release", release_body},
    {"recorder_test_scan", scan_body},
}};

// A binary search, so an entry out of order in the table may not be found. It yields the first
// name not less than the one asked for: "recorder_test_key" lands on "recorder_test_key_cancel",
// and the equality test then turns it down.
const TestCommand* find_test_command(std::string_view name) {
    auto it = std::lower_bound(kCommands.begin(), kCommands.end(), name,
                               [](const TestCommand& c, std::string_view n) { return c.name < n; });
    return it != kCommands.end() && it->name == name ? &*it : nullptr;
}

std::once_flag& grant_once() {
    static std::once_flag flag;
    return flag;
}

// Written only inside the call_once of open_window() and read after it, which orders the two
// without a lock.
bool& granted() {
    static bool value = false;
    return value;
}

}  // namespace

bool tool_built() { return VELTO_RECORDER_TEST_TOOL != 0; }

bool enabled(const platform::Environment& env) {
    if (!tool_built()) return false;
    const auto value = env.get(kVariable);
    // Only exactly "1" counts; "true", "01" or an empty value leave the page off.
    return value && *value == "1";
}

void open_window(platform::App& app) {
    if (!enabled()) return;
    // Adds the page's command set to the permission table once per process, however often the
    // window is opened. An early return also counts as done, so a grant that failed is not tried
    // again in this run.
    std::call_once(grant_once(), [&app] {
        const auto authority = app.state().try_get<config::PermissionAuthority>();
        if (!authority || !authority->table) return;
        if (auto added = authority->table->add_set(config::recorder_test_page_set()); !added) {
            core::base::log_warn(kLogTarget, "recorder test: its commands could not be granted: {}", added.error());
            return;
        }
        granted() = true;
    });
    // Without the grant no window is made, as its commands would not be permitted.
    if (!granted()) return;
    const auto windows = app.windows();
    // At most one window with this label: a second request raises the open one.
    const bool open = std::any_of(windows.begin(), windows.end(),
                                  [](const platform::WindowInfo& w) { return w.label == config::kRecorderTestWindow; });
    if (open) {
        (void)app.raise(config::kRecorderTestWindow);
        return;
    }
    platform::WindowSpec window;
    window.label = std::string(config::kRecorderTestWindow);
    window.url = std::string(kPageUrl);
    window.title = std::string(kWindowTitle);
    if (!app.create_window(window)) core::base::log_warn(kLogTarget, "recorder test: its window could not be made");
}

bool invoke_handler(platform::App& app, platform::InvokeRequest request, platform::Responder reply) {
    // With the page off, even names with the test prefix go to the general handler, like any other
    // command.
    if (!request.command.starts_with(config::kRecorderTestPrefix) || !enabled())
        return commands::invoke_handler(app, std::move(request), std::move(reply));
    const auto* command = find_test_command(request.command);
    // `request` and `reply` have not been moved yet at this point; an unknown name is reported
    // through the return value alone.
    if (!command) return false;
    // The name is looked up before this line because the request is moved here.
    commands::Invoke invoke{&app, std::move(request), std::make_shared<commands::Resolver>(std::move(reply))};
    (void)state::command_runtime().spawn_blocking([invoke = std::move(invoke), body = command->body]() mutable {
        // Runs on the blocking pool, since bodies may wait for long; a scan alone takes ten
        // seconds. The body's result goes back through the invoke's resolver.
        Args args(invoke);
        commands::finish(invoke, body(args));
    });
    // Means the command was taken on, not that it succeeded; its answer follows from the pool.
    return true;
}

void on_window_event(platform::App&, const std::string& label, const platform::WindowEvent& event) {
    if (label != config::kRecorderTestWindow || !enabled()) return;
    // Only the final destruction counts. The give-back may have to ask a server, so it runs on the
    // pool and not in this event call.
    if (event.kind != platform::WindowEvent::Kind::Destroyed) return;
    (void)state::command_runtime().spawn_blocking([] { give_back_prepared(); });
}

}  // namespace velto::app::recorder_test
