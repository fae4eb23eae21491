#include "app/updater/update_start.h"

#include "app/config/app_context.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/updater/update_loops.h"
#include "core/base/log.h"
#include "platform/app_shell.h"

namespace velto::app::updater {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::updater";

}  // namespace

void start_update_loops(platform::App& app, const config::AppContext& context) {
    const auto state = app.state().try_get<state::AppState>();
    const auto key = config::update_public_key(context);
    if (!state || key.empty()) {
        core::base::log_info(kTarget, "{}", config::kUpdatesOffLine);
        return;
    }
    auto& runtime = state::command_runtime();
    const auto start = [&](std::string_view feed_key, auto loop) {
        auto feed = config::feed_address(context, feed_key);
        if (!feed) return;
        LoopContext loop_context{context.version(), std::move(feed), key, {}, std::nullopt};
        (void)runtime.spawn_blocking([state, loop_context = std::move(loop_context), loop, &runtime] {
            loop(*state, loop_context, runtime.clock(),
                 std::chrono::duration_cast<std::chrono::milliseconds>(kFirstWait),
                 std::chrono::duration_cast<std::chrono::milliseconds>(kInterval), std::stop_token());
        });
    };
    start("screensEndpoint",
          [](const state::AppState& s, const LoopContext& c, core::base::Clock& clock, std::chrono::milliseconds first,
             std::chrono::milliseconds every, std::stop_token stop) { screens_loop(s, c, clock, first, every, stop); });
    start("speechModelEndpoint", [](const state::AppState& s, const LoopContext& c, core::base::Clock& clock,
                                    std::chrono::milliseconds first, std::chrono::milliseconds every,
                                    std::stop_token stop) { speech_model_loop(s, c, clock, first, every, stop); });
}

}  // namespace velto::app::updater
