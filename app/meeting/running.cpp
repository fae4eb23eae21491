/*
 * Holds the process-wide counter and flag of the running meeting, and turns its slot, its device
 * changes and its recorded time into what the person is shown.
 */
#include "app/meeting/running.h"

namespace velto::app::meeting {

std::atomic<std::uint64_t>& generation() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}

std::atomic<bool>& mic_silent() {
    static std::atomic<bool> silent{false};
    return silent;
}

bool is_recording_microphone(state::AppState& state) {
    return state.meeting.with([](const std::shared_ptr<state::RunningMeeting>& slot) {
        return slot && slot->microphone && !slot->microphone->lost();
    });
}

// The marks carry over between checks: Gone, Gone, Back gives one gone key, nothing, then one back
// key. A Back without an earlier Gone tells nothing.
std::vector<std::string_view> device_event_keys(DeviceMarks& marks, DeviceEvent microphone, DeviceEvent sound) {
    std::vector<std::string_view> keys;
    const auto one = [&keys](bool& gone, DeviceEvent event, std::string_view gone_key, std::string_view back_key) {
        if (event == DeviceEvent::Gone && !gone) {
            gone = true;
            keys.push_back(gone_key);
        } else if (event == DeviceEvent::Back && gone) {
            gone = false;
            keys.push_back(back_key);
        }
    };
    one(marks.microphone_gone, microphone, "meeting.micGone", "meeting.micBack");
    one(marks.sound_gone, sound, "meeting.soundGone", "meeting.soundBack");
    return keys;
}

MeetingUi& silent_meeting_ui() {
    // Never deleted, so tasks still running while the process exits can call it.
    static MeetingUi* silent = new MeetingUi();
    return *silent;
}

ui::IndicatorState meeting_state(bool paused, std::uint64_t recorded_ms) {
    ui::IndicatorState s;
    s.phase = paused ? ui::IndicatorState::Phase::MeetingPaused : ui::IndicatorState::Phase::Meeting;
    // Whole seconds only: 1,999 ms shows as 1.
    s.seconds = recorded_ms / 1000;
    return s;
}

}  // namespace velto::app::meeting
