#pragma once
// One voice edit on its way: the listening session the loop builds at a press (the window and
// focus the result must go back to, the person, the open microphone, the selection read started at
// the press), the process-wide count of voice edits in flight and the flag of the one run that
// works (both read by the updater without a lock), and the refusals with their text keys.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/desktop.h"
#include "platform/ui_automation.h"
#include "speech/capture/capture.h"

namespace velto::app::voice_edit {

// Voice edits between a press that passed its first check and the end of their run.
std::atomic<int>& voice_edits_in_flight();
// Set by the run for its whole length.
std::atomic<bool>& voice_edit_running();

// Gives one voice edit in flight back when dropped (unless moved from).
class InFlight {
public:
    InFlight();
    InFlight(InFlight&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    InFlight& operator=(InFlight&& other) noexcept;
    ~InFlight();

private:
    bool held_ = true;
};

struct EditTake {
    // First, so that it is given back only after the microphone and the read are gone.
    InFlight in_flight;
    std::optional<platform::WindowId> target_window;
    platform::FocusedWindow focus;
    std::string person_id;
    std::chrono::steady_clock::time_point listening_since;
    std::chrono::steady_clock::time_point last_lock_query;
    std::unique_ptr<speech::capture::Capture> capture;
    // The read of the focused control started at the press; the run awaits it.
    std::future<platform::FocusedText> selection_read;
    bool shown = false;
    bool hands_free = false;
};

enum class VoiceEditNotice : std::uint8_t {
    DidNotHear = 0,
    NothingSelected = 1,
    SecureField = 2,
    TooLong = 3,
    NoModel = 4,
    ChangedAddress = 5,
    AddedEmoji = 6,
    AppChanged = 7,
    Unusable = 8,
    Remote = 9,
    LiveCopy = 10,
    Failed = 11,
    Private = 12,
    Terminal = 13,
};

// "voiceEdit.didNotHear", "voiceEdit.nothingSelected", ...
std::string_view notice_key(VoiceEditNotice notice);

inline constexpr std::string_view kLogTarget = "velto_windows_lib::voice_edit";

}  // namespace velto::app::voice_edit
