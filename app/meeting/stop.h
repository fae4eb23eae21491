#pragma once
// Stopping a meeting and saving it, and the operations around a save. `stop_and_save` is the one
// stop, whoever asks (the tray, the shortcut, the supervisor when the disk is full): it takes the
// running meeting out of the application state at once, finishes its recording on the blocking
// pool, and hands a saved recording to its upload; either way the pages hear "pending-changed".
// `save_running` is the blocking save of quitting and account changes, run on the blocking pool.
//
// Tasks of the run time; the saves run on its blocking pool and are waited for. Only the take-out
// touches the meeting slot (under its lock).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/meeting/finishing_ops.h"
#include "app/meeting/start.h"
#include "core/meeting/consent_confirmation.h"
#include "core/service/client.h"
#include "core/service/records.h"

namespace velto::app::meeting {

// "mic" when the meeting records a microphone, "system" when the system sound only.
std::string_view origin_of(const state::RunningMeeting& running);

// Stops the running meeting (only the one with that id when given) and saves it; every failure is
// handled inside. Blocks its task until the save has ended.
void stop_and_save(const Starter& s, const std::optional<std::string>& id);
// After a successful save: split parts go up in one pass; one recording is finished (then one more
// pass when its "-rest" is still held or on disk). The claim passes in.
void upload_after_save(const Starter& s, SaveOutcome outcome, core::meeting::RecordingClaim claim);
// The blocking save on the blocking pool; false when its task failed.
bool save_running(const Starter& s, bool quitting);

// The person's processing consent before a recording goes up: without a start click only the
// account is confirmed (GET /v1/me) and the answer is none; with one, the consent state (with the
// service's clock) from a client with the recording's workspace.
using ConsentReply = core::meeting::ConsentReply;
std::expected<std::optional<ConsentReply>, core::service::ApiError> processing_consent(
    const core::service::ApiClient& api, std::string_view token, const core::meeting::PendingMeeting& record);

// What the upload of one recording holds to keep its resume point on disk; the point is written
// only when it differs from the last one written.
struct ResumePointKeeper {
    using Save = std::function<void(const std::filesystem::path& folder, std::string_view client_recording_id,
                                    const core::service::ResumePoint& point)>;
    const core::service::ApiClient* api = nullptr;
    std::string client_recording_id;
    std::filesystem::path folder;
    Save save;
    std::mutex mu;
    std::optional<core::service::ResumePoint> last_written;
};
void keep_resume_point(ResumePointKeeper& keeper);

// "<id>.velto-audio" in one of the folders (in order), or one of the records carries the id.
bool saved_file_exists(const std::vector<std::filesystem::path>& folders,
                       const std::vector<core::meeting::PendingMeeting>& records, std::string_view id);
// "<folder>/<id>.velto-audio" scans with more plain bytes than `plain_bytes`.
bool saved_audio_longer_than(std::uint64_t plain_bytes, const std::filesystem::path& folder, std::string_view id);

}  // namespace velto::app::meeting
