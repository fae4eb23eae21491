#pragma once
// Stopped meetings held in memory, taking the running meeting out, and the save at quit.
//
// A stopped meeting whose audio the disk did not take stays in the application state's saving list
// (a `SavingMeeting` with its record and its WAV image) until a later write succeeds; what is still
// there when the program ends is lost, and the save at quit says so once per run. The blocking save
// (`save_running_blocking`) waits a little for stops still being saved (3 s on the main thread,
// 60 s elsewhere), writes what is held, and finishes the meeting that still records.
//
// The list's lock is held only to copy, look up, add or remove; no disk work runs under it. Writers
// of one recording's held audio take turns (a lock per id), so a forced write at quit and the
// recording's own save never write one "<id>.saving" at the same time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/meeting/finishing_ops.h"
#include "app/meeting/start.h"

namespace velto::app::meeting {

inline constexpr auto kQuitWaitOnMainThread = std::chrono::seconds(3);
inline constexpr auto kQuitWaitElsewhere = std::chrono::seconds(60);
inline constexpr auto kQuitWaitStep = std::chrono::milliseconds(20);
inline constexpr std::string_view kSavingSuffix = ".saving";

// Stops whose save is under way (raised before the take-out, lowered when the save has ended).
std::atomic<std::uint64_t>& stops_in_flight();
// Set by the first save at quit that reports meetings lost.
std::atomic<bool>& lost_on_quit_reported();

std::vector<std::string> saving_names(state::AppState& state);
bool any_saving(state::AppState& state);
// Removes every entry of the id; true when one was removed.
bool drop_saving(state::AppState& state, std::string_view id);
// A claim on the recording when it is held in memory; otherwise none, and no claim is left behind.
std::optional<core::meeting::RecordingClaim> claim_recording_if_saving(state::AppState& state, std::string_view id);

// Writes held audio as "<folder>/<id>.velto-audio" (through "<id>.saving") with its record beside
// it; the error of the first step that failed (nothing logged, no "<id>.saving" left behind).
std::expected<void, std::string> write_held_audio(const std::filesystem::path& folder,
                                                  const core::meeting::PendingMeeting& record, const WavAudio& audio,
                                                  const platform::Sealer& sealer);
// The written file's path, or the audio back (then held in the saving list, once per id).
std::variant<std::filesystem::path, WavAudio> write_stopped(state::AppState& state, const std::filesystem::path& folder,
                                                            const core::meeting::PendingMeeting& record, WavAudio audio,
                                                            const platform::Sealer& sealer);

// The running meeting (the one with the id when given) taken out of its slot with a claim on its
// recording; none when nothing runs, another id runs or its recording is in hand elsewhere.
struct TakenMeeting {
    std::shared_ptr<state::RunningMeeting> meeting;
    core::meeting::RecordingClaim claim;
};
std::optional<TakenMeeting> take_running(const Starter& s, const std::optional<std::string>& id);

// What a finishing step is handed for the running meeting taken out.
speech::meeting::StoppingMeeting stopping(const state::RunningMeeting& running);
// Where the finishing step keeps a tail part: written, or held in the saving list.
speech::meeting::KeepStopped keep_stopped_for(const Starter& s);

// The blocking save: true when at least one meeting reached the disk during the call.
enum class OnMainThread : bool { No, Yes };
bool save_running_blocking(const Starter& s, bool quitting, OnMainThread main_thread);

}  // namespace velto::app::meeting
