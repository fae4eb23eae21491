#pragma once
// Moving a recording's files between its folder and an outcome folder ("failed", "cant-open",
// "too-short", "transcribed") without ever replacing a file and without splitting a recording:
// every name is checked first, then all files move or none does (what moved goes back when one
// move fails). A single file moves by taking its new name as a second name and then letting go of
// the old one, so that a crash in between leaves it under both names, never under none.
//
// Blocking file work for a recording the caller has claimed; every file call goes through the
// given FileOps. Reports through the log (target velto_windows_lib::meeting).
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/store/file_ops.h"

namespace velto::core::meeting {

inline constexpr std::string_view kFailedFolder = "failed";
inline constexpr std::string_view kCantOpenFolder = "cant-open";
inline constexpr std::string_view kTooShortFolder = "too-short";
inline constexpr std::string_view kTranscribedFolder = "transcribed";

inline constexpr std::string_view kFinishedAudio = ".velto-audio";
inline constexpr std::string_view kPartialAudio = ".partial.velto-audio";
inline constexpr std::string_view kRecordFile = ".json";
inline constexpr std::string_view kTailFile = ".tail";
inline constexpr std::string_view kSavingFile = ".saving";
inline constexpr std::string_view kResumeFile = ".resume";

// Renames `from` to `to` and never replaces a file of the new name (file_exists then).
std::error_code move_file(const std::filesystem::path& from, const std::filesystem::path& to,
                          store::FileOps& ops = store::real_file_ops());

// Moves the recording's files from the aside folder back into its folder, all or none; true when
// every file that was aside is back.
bool move_back_from_aside(const std::filesystem::path& aside, const std::filesystem::path& folder, std::string_view id,
                          store::FileOps& ops = store::real_file_ops());

// Moves the recording's files into `<folder>/<outcome>`, all or none; its resume point goes. True
// when the recording is there (a recording without files counts as moved).
bool move_to_outcome(const std::filesystem::path& folder, std::string_view id, std::string_view outcome,
                     store::FileOps& ops = store::real_file_ops());

// Whether the audio (the size of its WAV image) is too short to send: less than a second, unless
// the name is a part's ("<base>-part<digits>") or the rest's ("-rest").
bool too_short_to_send(std::string_view name, std::uint64_t wav_size);

}  // namespace velto::core::meeting
