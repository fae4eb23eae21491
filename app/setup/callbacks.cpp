#include "app/setup/callbacks.h"

#include <sys/sysinfo.h>

#include <nlohmann/json.hpp>

#include "app/state/neighbours.h"
#include "core/base/log.h"

namespace velto::app::setup {
namespace {
std::atomic<bool> g_dictating{false};
}

void meeting_shortcut(platform::App& app) {
    const auto n = state::neighbours();
    bool stop = false;
    if (n.meetings->running_id(app)) {
        const auto rel = n.meetings->owner_relation(app);
        stop = rel == state::OwnerRelation::Mine || rel == state::OwnerRelation::NobodySignedIn;
    }
    n.tray->on_menu_event(app, stop ? "meeting-stop" : "meeting-start");
}

void tray_click(platform::App& app, platform::TrayClick click) {
    if (click != platform::TrayClick::LeftUp) return;
    const auto n = state::neighbours();
    n.usage->track("control_used", {{"screen", "tray"}, {"control", "tray_icon"}, {"via", "click"}});
    n.tray->open_app_window(app);
}

void playback_stream_error(const std::string& error) {
    core::base::log_debug("velto_windows_lib::sound", "tone stream: {}", error);
}

std::string_view source_name(CaptureSource source) {
    return source == CaptureSource::Microphone ? "Microphone" : "SystemAudio";
}

void capture_stream_error(CaptureSource source, std::atomic<bool>& failed, const std::string& error) {
    core::base::log_error("velto_windows_lib::capture", "audio stream error ({}): {}", source_name(source), error);
    if (source == CaptureSource::Microphone) state::neighbours().audio->release_kept_microphone();
    failed.store(true);
}

void idle_bar_phase(platform::App& app, const std::string& payload) {
    auto json = nlohmann::json::parse(payload, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return;
    auto phase = json.find("phase");
    if (phase == json.end() || !phase->is_string()) return;
    const bool dictating = phase->get<std::string>() != "hidden";
    if (g_dictating.exchange(dictating) == dictating) return;
    state::neighbours().idle_bar->dictation_state_changed(app, dictating);
}

std::optional<MemoryStatus> memory_probe() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return std::nullopt;
    return MemoryStatus{static_cast<std::uint64_t>(info.totalram) * info.mem_unit,
                        static_cast<std::uint64_t>(info.freeram + info.bufferram) * info.mem_unit};
}

void log_speech_plan(const SpeechPlan& plan) {
    core::base::log_info("velto_windows_lib", "speech engine: {} (preload {}, let go after {} s unused)",
                         plan.preload ? "ordinary PC" : "weak PC, little memory", plan.preload,
                         plan.keep_alive_seconds);
}

}  // namespace velto::app::setup
