#pragma once
// Repairing what an interrupted run left of its recordings, folder by folder: audio of stopped
// meetings cut off while it was written whole (`<id>.saving`), pieces a repair cut away whose file
// is gone (`<file>.tail-pending`), and recordings set aside as "cant-open" that open again. Each
// recording is claimed first and passed over when another task holds it; every decision is logged
// (target velto_windows_lib::meeting) and nothing a repair kept is deleted before it reached the
// recording's `<id>.tail`.
//
// Blocking file work for the blocking pool; renames and deletions go through the given FileOps.
// The partial files of recordings (which need the running meeting and the recording lock) are the
// application's step.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/sealed_audio/sealed_audio.h"
#include "core/store/file_ops.h"
#include "platform/sealer.h"

namespace velto::core::meeting {

// The folders every walk over all recordings visits: the recordings root, then its owner folders
// (folders named "user-...", a link to a folder among them), sorted by path. The root alone when it
// cannot be read. A linked root or owner folder is walked as any other: velto writes its meetings
// there, so it recovers and sends them from there too.
std::vector<std::filesystem::path> list_folder(const std::filesystem::path& root,
                                               store::FileOps& ops = store::real_file_ops());

// Hands the pending tail of `<folder>/<file>` over to `<folder>/<id>.tail`.
std::expected<void, sealed_audio::AudioError> hand_over_tail(const std::filesystem::path& folder, std::string_view id,
                                                             std::string_view file);

// Repairs one audio file of the recording with its tail file: with `owner_sealer` and the owner's
// label when `<id>.json` names an owner, else with a sealer that has no key. The plain bytes kept.
std::expected<std::uint64_t, sealed_audio::AudioError> repair_with_tail(const std::filesystem::path& folder,
                                                                        std::string_view id,
                                                                        const std::filesystem::path& file,
                                                                        const platform::Sealer& owner_sealer);

// The recording id and the audio file a pending-tail name belongs to; none for other names.
std::optional<std::pair<std::string, std::string>> tail_pending_base(std::string_view name);

// The pending tails of the folder whose audio file is gone, as (id, file), sorted.
std::vector<std::pair<std::string, std::string>> orphan_tail_pendings(const std::filesystem::path& folder,
                                                                      store::FileOps& ops = store::real_file_ops());
// Hands the pending tails whose audio file is gone to their recordings' tail files.
void settle_tails(const std::filesystem::path& folder, store::FileOps& ops = store::real_file_ops());

// Settles every `<id>.saving` of the folder: dropped when another copy holds it, kept as the
// finished file when whole (after a repair when cut off), or left for a later pass.
using IsSaving = std::function<bool(std::string_view id)>;
void recover_after_quit(const std::filesystem::path& folder, const IsSaving& is_saving,
                        const platform::Sealer& owner_sealer, store::FileOps& ops = store::real_file_ops());

// Moves recordings of every folder's "cant-open" back whose records open with the sealer now; how
// many came back.
std::size_t bring_back_openable(const std::filesystem::path& root, const platform::Sealer& sealer,
                                store::FileOps& ops = store::real_file_ops());

}  // namespace velto::core::meeting
