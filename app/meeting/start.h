#pragma once
// Starting a meeting recording. Every road to a meeting (the start command, the tray, the meeting
// shortcut, an accepted call or calendar offer) ends in `start`, which wraps `begin`: it refuses in
// a fixed order (nobody signed in, quitting, a start under way, an update installing, a meeting
// recording, the role in the workspace, a nearly full disk, the microphone privacy settings with a
// second press within 30 s going ahead), opens the microphone and the system sound on the blocking
// pool, writes the record and opens the sealed partial file, installs the meeting in the
// application state's slot and spawns its supervisor. `start` logs, reports and shows a refusal.
//
// Both block their calling task (the service checks wait at most 2 s each; disk, privacy and the
// captures run on the blocking pool). The slot, the settings and the privacy refusal are each taken
// briefly under their own locks, never across a wait; the slot before the session, the settings
// before the session.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/dictation/take_ui.h"
#include "app/meeting/running.h"
#include "app/state/app_state.h"
#include "core/service/error.h"
#include "platform/microphone_consent.h"
#include "platform/sealer.h"
#include "platform/sleep_counters.h"
#include "speech/capture/capture.h"
#include "speech/meeting/ondevice.h"

namespace velto::app::meeting {

inline constexpr std::string_view kTarget = "velto_windows_lib::meeting";
inline constexpr auto kServiceLimit = std::chrono::seconds(2);
inline constexpr std::uint64_t kNearlyFullBytes = 209'715'200;
inline constexpr std::uint64_t kLowBytes = 1'073'741'824;
inline constexpr auto kSecondPress = std::chrono::seconds(30);

// Why a meeting did not start.
class MeetingStartError {
public:
    enum class Kind {
        AlreadyRecording,
        StartUnderWay,
        NotSignedIn,
        Updating,
        Closing,
        DiskFull,
        MicBlocked,
        OtherAccountRecording,
        Capture,
        Api,
        RoleRefused,
        OnDevice,
    };
    MeetingStartError(Kind kind) : kind_(kind) {}  // NOLINT: the plain variants convert
    static MeetingStartError capture(speech::capture::CaptureError error);
    static MeetingStartError api(const core::service::ApiError& error);
    static MeetingStartError on_device(speech::meeting::OnDeviceError error);
    // A start that failed in an unforeseen way ("meeting.startFailed" with the text).
    static MeetingStartError failed(std::string text);

    Kind kind() const { return kind_; }
    const std::optional<speech::capture::CaptureError>& capture_error() const { return capture_; }
    // The display text (the log's).
    std::string display() const;
    // The text key shown to the person; none for the two that are only logged.
    std::optional<std::string_view> key() const;
    // The usage events' code of that key.
    std::optional<std::string_view> usage_code() const;

private:
    Kind kind_;
    std::optional<speech::capture::CaptureError> capture_;
    std::optional<speech::meeting::OnDeviceError> on_device_;
    std::string text_;
};

struct StartedMeeting {
    std::string id;
    std::string owner;
    std::optional<std::string> workspace_id;
};

enum class PrivacyReading : std::uint8_t { Allowed = 0, Blocked = 1, Undecided = 2 };
PrivacyReading privacy_reading(platform::MicrophonePrivacy privacy);

enum class DiskLevel { Enough, Low, NearlyFull };
// The free space of the disk that holds the folder (the nearest existing directory that is not a
// link is asked); an unreadable answer counts as enough: under 200 MiB nearly full, under 1 GiB low.
DiskLevel disk_space_level(const std::filesystem::path& folder,
                           const std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>& free_bytes);

// What the supervisor of a new meeting starts with.
struct SuperviseStart {
    std::string id;
    bool microphone_at_start = true;
    std::shared_ptr<speech::capture::Capture> microphone;
    std::shared_ptr<speech::capture::Capture> system_sound;
    bool mic_only = false;
    std::filesystem::path folder;
    bool disk_low_told = false;
};

// What a start works with. The defaults are the system's; tests replace them. The hooks of parts
// that come later do nothing by default.
struct Starter {
    std::shared_ptr<state::AppState> state;
    dictation::TakeUi* ui = nullptr;  // indicator, notifications, usage events; none: silent
    core::base::Runtime* runtime = nullptr;
    core::base::Clock* clock = nullptr;  // none: the system clock
    std::shared_ptr<speech::capture::MicrophoneChoice> mics;
    const platform::Sealer* sealer = nullptr;  // none: the user sealer
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_bytes;
    std::function<platform::MicrophonePrivacy()> privacy;
    // Holds the PC's idle sleep off (true) or allows it again (false); false back when the PC could
    // not be kept awake.
    std::function<bool(bool)> keep_awake;
    // Minutes east of UTC for the title, and the catalogue's "meeting.titleOn" text of a language.
    std::function<std::int32_t()> utc_offset = [] { return 0; };
    std::function<std::optional<std::string>(std::string_view language)> title_text = [](std::string_view) {
        return std::optional<std::string>();
    };
    std::function<std::string()> text_language = [] { return std::string("en"); };
    // Later parts: the take-a-note window, the upload note, the update view, the live supervisor.
    std::function<void(const std::string& id, bool clicked)> open_for_meeting = [](const std::string&, bool) {};
    std::function<void()> clear_upload_note = [] {};
    std::function<void()> tell_update_changed = [] {};
    std::function<void(SuperviseStart)> supervise = [](SuperviseStart) {};

    // What the running meeting shows and tells (pause, resume, the supervisor); none: silent.
    MeetingUi* live = nullptr;
    // The live supervisor's readings of the PC: the sleep counters (none: no counters, sleep is read
    // from late ticks alone), whether the steady clock runs on in sleep, and whether the desktop
    // session is disconnected (none: connected).
    std::function<platform::SleepCounters()> sleep_counters;
    bool steady_counts_sleep = true;
    std::function<bool()> session_disconnected;
    // Stops the running meeting and saves it, returning when the save has ended. None: the
    // supervisor pauses the meeting instead, which keeps everything recorded so far on disk.
    std::function<void()> stop_and_save;

    dictation::TakeUi& shown() const { return ui ? *ui : dictation::silent_take_ui(); }
    MeetingUi& live_ui() const { return live ? *live : silent_meeting_ui(); }
    core::base::Clock& time() const { return clock ? *clock : core::base::system_clock(); }
    const platform::Sealer& sealing() const { return sealer ? *sealer : platform::user_sealer(); }
};

// Opens the microphone and, unless mic only, the system sound (blocking). A system sound that does
// not open is logged and left out; a microphone that does not open fails the whole.
struct OpenedCaptures {
    std::shared_ptr<speech::capture::Capture> microphone;
    std::shared_ptr<speech::capture::Capture> system_sound;
};
std::expected<OpenedCaptures, speech::capture::CaptureError> open_captures(
    const std::shared_ptr<speech::capture::MicrophoneChoice>& mics,
    std::shared_ptr<speech::meeting::PausableMeetingClock> clock, bool mic_only);

std::expected<StartedMeeting, MeetingStartError> begin(const Starter& starter,
                                                       std::optional<std::string> click_language,
                                                       std::optional<std::string> workspace_id);
std::expected<StartedMeeting, MeetingStartError> start(const Starter& starter,
                                                       std::optional<std::string> click_language,
                                                       std::optional<std::string> workspace_id);

}  // namespace velto::app::meeting
