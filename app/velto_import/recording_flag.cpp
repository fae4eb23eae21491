#include "app/velto_import/recording_flag.h"

#include <atomic>

#include "app/state/subsystems.h"
#include "app/updater/app_update.h"
#include "core/base/log.h"

namespace velto::app::velto_import {
namespace {

constexpr std::string_view kFlagTarget = "velto_windows_lib::velto_recording";

std::atomic<bool>& recording_slot() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::atomic<bool>& connect_slot() {
    static std::atomic<bool> flag{false};
    return flag;
}

void tell_home(platform::App* app) {
    if (app) app->emit_to(kHomeLabel, kRecordingChanged, platform::Json(nullptr));
}

}  // namespace

void set_recording(platform::App* app, bool recording) {
    if (recording_slot().exchange(recording) == recording) return;
    core::base::log_info(kFlagTarget, "Your velto: recording {}", recording ? "started" : "ended");
    tell_home(app);
    updater::tell_update_changed();
}

bool recorder_recording() { return recording_slot().load(); }

void set_connect_main_action(platform::App* app, bool connect) {
    if (connect_slot().exchange(connect) == connect) return;
    core::base::log_info(kFlagTarget, "Your velto: the main action is {}",
                         connect ? "Connect velto" : "Start recording");
    tell_home(app);
    if (app) state::subsystems().tray->refresh(*app);
}

bool connect_main_action() { return connect_slot().load(); }

}  // namespace velto::app::velto_import
