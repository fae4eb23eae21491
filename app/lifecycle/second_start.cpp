/*
 * Decides what a second start asks of the running copy, going by its arguments. A start may open a
 * window, a note or a call offer, or make velto save and exit. While velto quits, bring_up puts
 * the arguments in a one-place slot instead, guarded by a mutex. The slot is emptied either by the
 * final quit, which restarts the program with them, or by a quit that stopped short, which opens
 * the window.
 */
#include "app/lifecycle/second_start.h"

#include <mutex>
#include <thread>

#include "app/notify/deep_links.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "core/base/log.h"
#include "core/base/url.h"
#include "platform/process.h"

namespace velto::app::lifecycle {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib";
constexpr std::string_view kOpenInAccount = "com.velto.dictation://open-in-account";
constexpr std::string_view kScheme = "com.velto.dictation";

struct RestartSlot {
    std::mutex mu;
    std::optional<std::vector<std::string>> args;
};

// Allocated once and never freed, so a thread still running while the process ends finds the mutex
// intact.
RestartSlot& restart_slot() {
    static RestartSlot* s = new RestartSlot();
    return *s;
}

void bring_up(platform::App& app, const std::vector<std::string>& args) {
    if (!state::quitting().load()) {
        state::subsystems().tray->open_app_window(app);
        return;
    }
    core::base::log_info(kTarget, "a second start while velto quits: it starts again once it is gone");
    // Leaves out the program path: {"velto.exe", "--x"} keeps {"--x"}. The test for an empty list
    // keeps begin() from being moved past end().
    keep_restart_args(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()));
}

}  // namespace

bool keep_restart_args(std::vector<std::string> args) {
    auto& s = restart_slot();
    std::lock_guard lk(s.mu);
    // A held empty list counts too: a second start without arguments still asks for a restart, and
    // later starts do not replace it.
    if (s.args) return false;
    s.args = std::move(args);
    return true;
}

std::optional<std::vector<std::string>> take_restart_args() {
    auto& s = restart_slot();
    std::lock_guard lk(s.mu);
    // The exchange leaves the slot empty, where a plain move would leave it holding a moved-from
    // list; a second take therefore gives nothing.
    return std::exchange(s.args, std::nullopt);
}

void on_second_start(platform::App& app, const std::vector<std::string>& args, const std::string&) {
    const auto n = state::subsystems();
    // Only the count: a start's arguments may carry a sign-in link.
    core::base::log_info(kTarget, "a second start was handed over ({} arguments)", args.empty() ? 0 : args.size() - 1);
    // A lone deep link of one of our schemes goes to the deep-link service.
    if (auto* links = app.deep_links(); links && args.size() == 2) {
        if (auto url = core::base::parse_absolute_url(args[1])) {
            const std::string scheme(url->scheme());
            for (const auto& known : links->schemes())
                if (known == scheme) {
                    // Announcing does not end the handling: the same link still goes through the
                    // rules below, which may open something for it.
                    links->announce(app, {args[1]});
                    break;
                }
        }
    }
    // The installer asks the running copy to save and exit.
    if (args.size() == 2 && args[1] == "--prepare-update") {
        core::base::log_info(kTarget, "the installer asked velto to save and exit");
        // Set before the thread starts, so a start that arrives during the save is kept for the
        // restart instead of opening a window.
        state::quitting().store(true);
        // The save runs on its own thread so this callback can return at once. The thread holds
        // app by reference, so app must outlive it.
        std::thread([&app] {
            platform::set_thread_name("velto-quit");
            save_meeting_and_exit(app);
        }).detach();
        return;
    }
    // The arguments, program path included, by rule order.
    for (const auto& a : args)
        if (n.call_offers->parse_offer_link(a)) return n.call_offers->open_offer_link(app, args);
    for (const auto& a : args)
        if (auto id = n.notes->open_note_id(a)) return n.notes->open_note(app, *id);
    for (const auto& a : args)
        if (app::notify::parse_still_recording(a)) return n.meetings->still_recording_clicked(app, args);
    // Has to come before the next rule, whose shorter prefix matches these links as well and would
    // drop them.
    for (const auto& a : args)
        if (a.starts_with(kOpenInAccount)) return bring_up(app, args);
    for (const auto& a : args)
        if (a.starts_with(kScheme)) return;  // any other link of ours: only a lone one means something (step 1)
    for (const auto& a : args)
        if (a == "--background") {
            core::base::log_info(kTarget, "a second start in the background: velto is already running");
            return;
        }
    bring_up(app, args);
}

void open_second_start_after_quit(platform::App& app) {
    // Cleared first, so that bring_up opens the window itself from now on; the slot then needs
    // emptying only for a start kept earlier.
    state::quitting().store(false);
    if (!take_restart_args()) return;
    core::base::log_info(kTarget, "a second start came in during the quit that stopped short: opened now");
    state::subsystems().tray->open_app_window(app);
}

void save_meeting_and_exit(platform::App& app) {
    state::subsystems().meetings->save_running(app);
    // The exit carries a code because the quit callback refuses requests without one.
    app.exit(0);
}

}  // namespace velto::app::lifecycle
