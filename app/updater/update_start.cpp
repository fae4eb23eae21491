#include "app/updater/update_start.h"

#include <mutex>

#include "app/config/app_context.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/updater/app_update.h"
#include "app/updater/update_loops.h"
#include "core/base/log.h"
#include "platform/app_shell.h"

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
    const auto feeds = config::enabled_feeds(context);
    if (!state || !feeds.any()) {
        core::base::log_info(kTarget, "{}", config::kUpdatesOffLine);
        return;
    }
    auto& runtime = state::command_runtime();
    const auto updater = process_updater();
    // Every job is postponed while a meeting records or the connection is metered.
    const auto postpone = [updater](std::string_view job) -> std::optional<std::string> {
        return updater ? updater->postpone_reason(job) : std::nullopt;
    };
    const auto first = std::chrono::duration_cast<std::chrono::milliseconds>(kFirstWait);
    const auto every = std::chrono::duration_cast<std::chrono::milliseconds>(kInterval);
    const auto start = [&](std::string_view feed_key, auto loop) {
        auto feed = config::feed_address(context, feed_key);
        if (!feed) return;
        LoopContext loop_context{context.version(), std::move(feed), key, postpone, trusted_authority_file()};
        (void)runtime.spawn_blocking([state, loop_context = std::move(loop_context), loop, first, every, &runtime] {
            loop(*state, loop_context, runtime.clock(), first, every, std::stop_token());
        });
    };
    start("screensEndpoint",
          [](const state::AppState& s, const LoopContext& c, core::base::Clock& clock, std::chrono::milliseconds first,
             std::chrono::milliseconds every, std::stop_token stop) { screens_loop(s, c, clock, first, every, stop); });
    if (feeds.application && updater)
        (void)runtime.spawn_blocking([updater, first, every] { updater->check_loop(first, every, std::stop_token()); });
    start("speechModelEndpoint", [](const state::AppState& s, const LoopContext& c, core::base::Clock& clock,
                                    std::chrono::milliseconds first, std::chrono::milliseconds every,
                                    std::stop_token stop) { speech_model_loop(s, c, clock, first, every, stop); });
}

}  // namespace velto::app::updater
