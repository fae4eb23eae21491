#include "app/setup/callbacks.h"

#include <atomic>

#include "app/idle_bar/idle_bar.h"
#include "core/base/log.h"
#include "platform/page_arguments.h"

namespace velto::app::setup {
namespace {
std::atomic<bool> g_indicator_up{false};
}  // namespace

void idle_bar_phase(platform::App& app, const std::string& payload) {
    auto json = platform::read_page_arguments(payload);
    if (!json || !json->is_object()) return;
    auto phase = json->find("phase");
    if (phase == json->end() || !phase->is_string()) return;
    const bool up = phase->get<std::string>() != "hidden";
    if (g_indicator_up.exchange(up) == up) return;
    idle_bar::indicator_changed(app, up);
}

void log_speech_plan(const SpeechPlan& plan) {
    core::base::log_info("velto_windows_lib", "speech engine: {} (preload {}, let go after {} s unused)",
                         plan.preload ? "ordinary PC" : "weak PC, little memory", plan.preload,
                         plan.keep_alive_seconds);
}

}  // namespace velto::app::setup
