#pragma once
// The meeting shortcut: Win+Alt+M or Ctrl+Alt+Shift+M (the setting `meetingKeys`) starts a meeting
// from any application, or stops the one that runs. One process-wide slot holds the combination
// registered now; when the chosen one is taken by another program, the one held before is put back,
// else the other combination takes its place, and the taken flag tells the interface. The setting
// itself never changes here.
//
// Locks: the slot's lock is held for the whole of `set_meeting_shortcut`, registrations included
// (each waits for the system's answer), so two changes never interleave. The press runs on the hot
// key's thread and only posts the toggle to the main thread; it takes no lock. The taken flag is
// atomic and read without the lock.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/settings/settings.h"
#include "core/shortcuts/shortcut_keys.h"
#include "platform/app_shell.h"
#include "platform/hot_key.h"

namespace velto::app::calendar {

inline constexpr std::uint16_t kMeetingKey = 77;  // M

// The combination of a preset: Win+Alt+M for the Win family (and an unknown text), Ctrl+Alt+Shift+M
// for the Ctrl family, with "no repeat"; none for off.
std::optional<platform::HotKeyCombo> meeting_hot_key(core::shortcuts::KeyPreset preset);

// Registers the preset's combination; each press runs `on_meeting_shortcut`. The error is the
// system's text.
std::expected<std::unique_ptr<platform::HotKeyThread>, std::string> register_meeting_keys(
    platform::App& app, core::shortcuts::KeyPreset preset);

// Applies the settings' `meetingKeys` (at start and whenever the settings are applied again).
void set_meeting_shortcut(platform::App& app, const core::settings::Settings& settings);
// The press: posts the meeting toggle to the main thread. No meeting runs: the tray's
// "meeting-start"; the signed-in person's runs (or nobody is signed in and may end it):
// "meeting-stop"; another account's or one without owner: "meeting-start".
void on_meeting_shortcut(platform::App& app);

// What the slot holds: 0 Win+Alt+M, 1 Ctrl+Alt+Shift+M, 2 off by the setting; none when nothing
// could be registered.
std::optional<std::uint8_t> meeting_shortcut_in_place();
// True when the combination the settings chose could not be registered.
bool meeting_key_taken();

// Unregisters whatever the slot holds and forgets the setting (tests).
void reset_meeting_shortcut();

}  // namespace velto::app::calendar
