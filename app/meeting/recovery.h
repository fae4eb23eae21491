#pragma once
// The recovery steps that read the running meeting or the stopped meetings held in memory: the
// partial files a run left behind, and sending a recording to an outcome folder whether its audio
// is on disk or still in memory. The file work without application state is core/meeting's
// (file_moves.h, recovery.h).
//
// Blocking work for the blocking pool, for recordings the caller has claimed unless said otherwise;
// the meeting slot and the saving list are locked only to look up.
#include <filesystem>
#include <string_view>
#include <variant>

#include "app/state/app_state.h"
#include "core/store/file_ops.h"
#include "speech/meeting/finish.h"

namespace velto::app::meeting {

using AudioSource = std::variant<std::filesystem::path, speech::meeting::WavAudio>;

// Repairs or completes the partial file of every recording of the folder that does not record now,
// each claimed and under its recording lock.
void recover_partial(state::AppState& state, const std::filesystem::path& folder, const platform::Sealer& sealer,
                     core::store::FileOps& ops = core::store::real_file_ops());

// Writes a meeting held in memory into `destination` and takes it out of memory; false (nothing
// left behind) when the disk refuses it or another task took it first.
bool write_into_folder(state::AppState& state, const std::filesystem::path& destination,
                       const core::meeting::PendingMeeting& record, const speech::meeting::WavAudio& audio,
                       const platform::Sealer& sealer);

// Sends the recording to "transcribed" (its text is in the account) or "too-short".
void mark_transcribed(state::AppState& state, const std::filesystem::path& folder,
                      const core::meeting::PendingMeeting& record, const AudioSource& audio,
                      const platform::Sealer& sealer);
void mark_too_short(state::AppState& state, const std::filesystem::path& folder,
                    const core::meeting::PendingMeeting& record, const AudioSource& audio,
                    const platform::Sealer& sealer);

// Starts over the splits of the folder that were cut off: their working files go.
void restart_cut_splits(const std::filesystem::path& folder, core::store::FileOps& ops = core::store::real_file_ops());
// Brings the folder's recordings refused for the person's role back from "failed"; how many.
std::size_t retry_role_refused(const std::filesystem::path& folder,
                               core::store::FileOps& ops = core::store::real_file_ops());

}  // namespace velto::app::meeting
