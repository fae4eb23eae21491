/*
 * Does the last work of a quitting velto and hands over to a fresh copy when one is wanted. The
 * quit callback saves first, then takes the arguments kept by a second start and spawns the
 * program with its own process id added. The new copy runs the other half: it reads that id back
 * from its arguments and waits for the old process before it goes on. A failed spawn or a wait
 * that runs out is logged and stops neither copy.
 */
#include "app/lifecycle/after_quit.h"

#include <fmt/format.h>

#include "app/lifecycle/second_start.h"
#include "app/session/naming.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "core/base/log.h"
#include "platform/dev_shell/stop_signals.h"
#include "platform/process.h"
#include "platform/process_control.h"

namespace velto::app::lifecycle {
namespace {
constexpr std::string_view kTarget = "velto_windows_lib::after_quit";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

// An older marker has to go because after_pid reads the first one it meets: with own id 200,
// {"--after-pid=100", "x"} becomes {"x", "--after-pid=200"}. Were 100 kept, the new copy would
// wait for the wrong process.
std::vector<std::string> restart_args(const std::vector<std::string>& kept, std::uint32_t own_pid) {
    std::vector<std::string> out;
    for (const auto& a : kept)
        if (!a.starts_with(kAfterPid)) out.push_back(a);
    out.push_back(fmt::format("{}{}", kAfterPid, own_pid));
    return out;
}

std::optional<std::uint32_t> after_pid(const std::vector<std::string>& args, std::uint32_t own_pid) {
    // The first argument with the prefix decides: if its value is bad the answer is nothing, even
    // when a good one follows.
    for (const auto& a : args) {
        if (!a.starts_with(kAfterPid)) continue;
        std::string_view rest = std::string_view(a).substr(kAfterPid.size());
        while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
        while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
        // The sign goes after the white space, and one sign only: " +42 " gives 42, while "+ 42"
        // and "++42" fail at the digit check below.
        if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
        if (rest.empty()) return std::nullopt;
        std::uint64_t v = 0;
        for (char c : rest) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + static_cast<unsigned>(c - '0');
            // Checked after each digit, so v is at most 4294967295 before the next multiplication
            // and the 64-bit value cannot wrap. "4294967296" is refused at its last digit.
            if (v > UINT32_MAX) return std::nullopt;
        }
        if (v == 0 || v == own_pid) return std::nullopt;
        return static_cast<std::uint32_t>(v);
    }
    return std::nullopt;
}

void wait_for_previous(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    const auto pid = after_pid(args, static_cast<std::uint32_t>(platform::current_pid()));
    if (!pid) return;
    switch (platform::wait_for_process(static_cast<int>(*pid), limit)) {
        case platform::WaitOutcome::Gone:
        case platform::WaitOutcome::Ended:
            core::base::log_info(kTarget, "started again: the velto before this one is gone");
            break;
        // Neither outcome stops the start; the caller goes on as if the old copy had gone.
        case platform::WaitOutcome::TimedOut:
        case platform::WaitOutcome::Failed:
            core::base::log_warn(kTarget,
                                 "started again: the velto before this one was still running after {} s; going on",
                                 limit.count() / 1000);
            break;
    }
}

namespace {
constexpr std::string_view kAppTarget = "velto_windows_lib";
}

void restart_after_quit(const std::vector<std::string>& kept) {
    if (platform::session_ending()) {
        core::base::log_info(kAppTarget, "not started again: Windows is ending the session");
        return;
    }
    auto exe = platform::current_executable();
    if (!exe) {
        core::base::log_warn(kAppTarget, "starting velto again: {}", exe.error());
        return;
    }
    // The id is that of this process, which is still alive when the child starts; that is what
    // gives the child something to wait for.
    auto args = app::lifecycle::restart_args(kept, static_cast<std::uint32_t>(platform::current_pid()));
    if (auto child = platform::spawn_detached(*exe, args); !child) {
        core::base::log_warn(kAppTarget, "starting velto again: {}", child.error());
        return;
    }
    core::base::log_info(kAppTarget, "velto started again: a start came in while it quit");
}

void quit(platform::App& app, platform::RunEvent& event) {
    using Kind = platform::RunEvent::Kind;
    if (event.kind == Kind::ExitRequested) {
        // Closing the last window keeps velto in the notification area; only an exit with a code ends it.
        if (!event.exit_code) event.prevent_exit = true;
        return;
    }
    if (event.kind != Kind::Exit) return;
    // A console's stop (Ctrl+C, its window closing) or the desktop's end ends velto with this quit,
    // as the tray's Quit does.
    if (const char* heard = platform::dev_shell::stop_heard())
        core::base::log_info(kAppTarget, "quit: {}: velto saves its work and quits", heard);
    if (platform::session_ending())
        core::base::log_info(kAppTarget, "quit: the session is ending; velto saves its work");
    // The work from here on has to be finished inside this callback: once the shell's loop
    // returns, run gives remaining tasks two seconds and then ends the process.
    const auto n = state::subsystems();
    n.meetings->save_running_blocking(app, state::ReportLost::Yes);
    // A held sign-in's token goes back, within its own time limit.
    if (auto state = app.state().try_get<state::AppState>();
        state && state->session && state->session->has_held_sign_in())
        session::hand_back_at_quit(state->session, state::command_runtime());
    n.usage->flush_at_exit(app);
    // The restart slot is filled only while the quitting flag is set, so an exit without the flag
    // has no second start to honour.
    if (!state::quitting().load()) return;
    // Comes last so that the new copy is spawned after the meeting and usage calls above have
    // returned.
    if (auto kept = take_restart_args()) restart_after_quit(*kept);
}

}  // namespace velto::app::lifecycle
