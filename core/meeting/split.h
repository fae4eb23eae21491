#pragma once
// Cutting recordings too long for one upload into part recordings. One upload carries at most a WAV
// image of 500 MiB; a longer recording becomes parts "<id>-part<n>", each a recording of its own
// (sealed file and record, title "<title> (n/N)") under the same owner's label, written first under
// ".split" names and renamed only when every part checks out. The source then goes (or, when some
// of its records did not open and the parts carry silence there, waits in "failed" with the mark
// "<id>.split-done"). A cut-off split leaves only ".split" files, which the next pass removes before
// it starts over; parts that already have their final names are claimed before they are touched,
// and when all of them are final and check out the split is finished instead of done again.
//
// Blocking file work for the background pass; every recording is claimed before it is taken back
// or split, and one that another task holds is passed over. Reports through the log.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/file_ops.h"
#include "platform/sealer.h"

namespace velto::core::meeting {

// Plain audio bytes of one upload: 500 MiB less the 44-byte WAV header.
inline constexpr std::uint64_t kUploadLimit = 524'287'956;
inline constexpr std::string_view kSplitSuffix = ".split";
inline constexpr std::string_view kSplitMark = ".split-done";

// The recording a split working file belongs to: for a name ending in ".split", the text before its
// last "-part" when one or more digits follow it up to the next dot.
std::optional<std::string> split_part_base(std::string_view name);
// Removes every split working file of that recording (single failures are ignored); an error only
// when the folder cannot be read.
std::error_code remove_split_files(const std::filesystem::path& folder, std::string_view base,
                                   store::FileOps& ops = store::real_file_ops());
// The recording of every split working file of the folder, once per file, in directory order.
std::vector<std::string> split_leftover_bases(const std::filesystem::path& folder,
                                              store::FileOps& ops = store::real_file_ops());
// Moves "<id>.tail" (what a repair could not read) into "failed" once the recording's audio went.
void set_tail_aside(const std::filesystem::path& folder, std::string_view id,
                    store::FileOps& ops = store::real_file_ops());

// Removes one recording's files from its folder (the removal of recordings).
using RemoveRecording = std::function<void(const std::filesystem::path& folder, std::string_view id)>;
// Removes the recording's audio, record and resume point, the audio first; what will not go stays.
void remove_recording_files(const std::filesystem::path& folder, std::string_view id,
                            store::FileOps& ops = store::real_file_ops());

// The part size for a limit: the limit rounded down to even, at least 2.
std::uint64_t split_part_size(std::uint64_t limit);

// Splits every recording of the folder with more than `limit` plain bytes (first taking long ones
// back from "failed" when `take_back`). The ids of those that could not be split and were set
// aside in "failed".
std::vector<std::string> split_recording(const std::filesystem::path& folder, std::uint64_t limit, bool take_back,
                                         const platform::Sealer& sealer, const RemoveRecording& remove);

}  // namespace velto::core::meeting
