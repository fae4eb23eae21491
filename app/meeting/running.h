#pragma once
// The running meeting beside its slot in the application state: the generation counter that tells
// a current indicator update from a stale one, the microphone-silent flag the tray shows, whether a
// meeting records from the microphone, the turning of device changes into text keys, and what a
// running meeting shows and tells the person (`MeetingUi`).
//
// The counter and the flag are process-wide atomics (one meeting records at a time). Pause, resume
// and the take-out of the running meeting bump the counter before their slow part, so a state
// computed before a change never overwrites a later one.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "app/ui/indicator.h"
#include "platform/app_shell.h"

namespace velto::app::meeting {

// +1 on every pause, resume and take-out of the running meeting.
std::atomic<std::uint64_t>& generation();
// The microphone has given nothing for a minute since the meeting began (set by the supervisor,
// cleared by pause, resume and the take-out); the tray shows it.
std::atomic<bool>& mic_silent();

// A meeting records, it has a microphone, and that microphone is not lost (a paused meeting counts).
bool is_recording_microphone(state::AppState& state);

// What one source check saw of a device: 0 nothing, 1 gone, 2 back.
enum class DeviceEvent : std::uint8_t { Nothing = 0, Gone = 1, Back = 2 };
struct DeviceMarks {
    bool microphone_gone = false;
    bool sound_gone = false;
};
// The text keys of one check, microphone first; each change is told once, however often it repeats.
std::vector<std::string_view> device_event_keys(DeviceMarks& marks, DeviceEvent microphone, DeviceEvent sound);

// What a running meeting shows and tells. Every member does nothing by default, so a part that does
// not exist yet stays silent. Called from tasks of the run time without meeting locks held (a
// refused resume calls from inside its own short lock); members must not wait for long.
class MeetingUi {
public:
    virtual ~MeetingUi() = default;
    // The indicator pill: a state at once, or the meeting's standing state (a passing message that
    // still shows stays until its time is up).
    virtual void show_indicator(ui::IndicatorState /*state*/) {}
    virtual void show_meeting_state(ui::IndicatorState /*state*/) {}
    // The pill's warning or notice with the text of a key.
    virtual void show_warning(std::string_view /*key*/) {}
    virtual void show_notice(std::string_view /*key*/) {}
    // Desktop notifications: the text of a key, or a finished text.
    virtual void notify_key(std::string_view /*key*/) {}
    virtual void notify(std::string /*text*/) {}
    // The text of a key in the person's text language (the key itself when nothing knows it).
    virtual std::string text(std::string_view key) { return std::string(key); }
    virtual void track(std::string_view /*event*/, const platform::Json& /*properties*/) {}
    virtual void refresh_tray() {}
    virtual void rebuild_menu() {}
    // An interface event without payload ("pending-changed").
    virtual void emit(std::string_view /*event*/) {}
    // The web app's pages hear that the account's recordings changed.
    virtual void tell_recordings_changed() {}
    virtual void show_home() {}
    // Asks whether the meeting still records (the pill and a notification with its answers).
    virtual void ask_still_recording(const std::string& /*id*/) {}
    // A dictation take is under way (its pill stays in front).
    virtual bool dictating() { return false; }
};

MeetingUi& silent_meeting_ui();

// The recorded seconds as the pill shows them: `meetingPaused` when paused, else `meeting`.
ui::IndicatorState meeting_state(bool paused, std::uint64_t recorded_ms);

}  // namespace velto::app::meeting
