#pragma once
// The start with the desktop sign-in as the settings see it: the two keys "launchAtLogin" and
// "autostartRegistered" rebuilt from the entry after an unusable settings file, the entry put in order
// once per start, and the person's wish following the system's start-up list (Task Manager) when a main
// window gets the focus.
//
// Locks: the settings lock, held to read or change the keys and across a settings save, never while the
// entry is read or written. Every call makes a few short blocking registry (or file) accesses on the
// caller's thread.
#include "app/autostart/autostart.h"
#include "core/settings/settings_file.h"
#include "core/settings/shared.h"

namespace velto::app::autostart {

// After a settings file that could not be used: "launchAtLogin" as the entry shows it (kept when the
// entry cannot be read), "autostartRegistered" true, and the settings saved.
void rebuild_autostart_keys(AutostartSystem& system, core::settings::SharedSettings& settings);

// Once per start: puts the entry in order with the keys as they are now and logs what was done; then,
// on the first start on this PC, marks the wish as acted on and saves the settings.
void sync_at_start(AutostartSystem& system, core::settings::SharedSettings& settings,
                   core::settings::LoadOutcome outcome);

// Whether the person switched the entry in the start-up list since: the setting then follows and is
// saved, and the answer is true (the caller tells the pages). Only once the wish was acted on.
enum class SettingFollowed { No, Yes };
SettingFollowed follow_start_up_list(AutostartSystem& system, core::settings::SharedSettings& settings);

}  // namespace velto::app::autostart
