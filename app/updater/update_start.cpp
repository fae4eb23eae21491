#include "app/updater/update_start.h"

#include <functional>
#include <mutex>
#include <thread>

#include "app/config/app_context.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/updater/app_update.h"
#include "app/updater/update_loops.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "platform/app_shell.h"
#include "platform/process.h"

namespace velto::app::updater {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::updater";

std::mutex& authority_lock() {
    static std::mutex mu;
    return mu;
}
std::optional<std::string>& authority() {
    static auto* file = new std::optional<std::string>();
    return *file;
}

}  // namespace

void trust_only(std::string pem_file) {
    std::lock_guard lk(authority_lock());
    authority() = std::move(pem_file);
}

std::optional<std::string> trusted_authority_file() {
    std::lock_guard lk(authority_lock());
    return authority();
}

void start_update_loops(platform::App& app, const config::AppContext& context) {
    const auto state = app.state().try_get<state::AppState>();
    const auto key = config::update_public_key(context);
    const auto updater_config = config::plugin_config(context);
    const auto feeds = config::features(updater_config);
    if (!state || !feeds.any()) {
        core::base::log_info(kTarget, "{}", config::kUpdatesOffLine);
        return;
    }
    // Each loop has a thread of its own for the process's life: a loop asleep for hours holds
    // neither a thread of the run time's pools nor the quit, which waits for the pools' work.
    auto& run_clock = state::command_runtime().clock();
    const auto spawn = [](std::string name, std::function<void()> loop) {
        std::thread([name = std::move(name), loop = std::move(loop)] {
            platform::set_thread_name(name);
            loop();
        }).detach();
    };
    const auto updater = process_updater();
    // Every job is postponed while a meeting records or the connection is metered.
    const auto postpone = [updater](std::string_view job) -> std::optional<std::string> {
        return updater ? updater->postpone_reason(job) : std::nullopt;
    };
    const auto running_meeting = [updater]() -> std::optional<std::string> {
        return updater ? updater->env().work().running_meeting : std::nullopt;
    };
    const auto first_wait = std::chrono::duration_cast<std::chrono::milliseconds>(kFirstWait);
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(kInterval);
    const auto start = [&](std::string_view feed_key, auto loop) {
        auto feed = config::endpoint(updater_config, feed_key);
        if (!feed) return;
        LoopContext loop_context{context.version(), std::move(feed), key,
                                 postpone,          running_meeting, trusted_authority_file()};
        spawn(std::string("velto-") + std::string(feed_key),
              [state, loop_context = std::move(loop_context), loop, first_wait, interval, &run_clock] {
                  loop(*state, loop_context, run_clock, first_wait, interval, core::base::StopToken());
              });
    };
    start("screensEndpoint", [](const state::AppState& s, const LoopContext& c, core::base::Clock& clock,
                                std::chrono::milliseconds first, std::chrono::milliseconds every,
                                core::base::StopToken stop) { screens_loop(s, c, clock, first, every, stop); });
    if (feeds.application() && updater)
        spawn("velto-app-update",
              [updater, first_wait, interval] { updater->check_loop(first_wait, interval, core::base::StopToken()); });
    start("speechModelEndpoint",
          [](const state::AppState& s, const LoopContext& c, core::base::Clock& clock, std::chrono::milliseconds first,
             std::chrono::milliseconds every,
             core::base::StopToken stop) { speech_model_loop(s, c, clock, first, every, stop); });
}

}  // namespace velto::app::updater
