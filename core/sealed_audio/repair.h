#pragma once
// Repair of a sealed audio file that was being written when the program ended, the machine slept
// for good or the disk filled up: every record that still opens is kept, the file is closed with
// the end mark, and stretches the walk cannot explain that hold anything but zeros are saved into
// a side file ("<file>.tail-pending", handed on to the recording's tail file) instead of being
// thrown away. While sealing does not work the repair never decides that records are damaged: it
// stops with an error or keeps the doubtful bytes. Blocking file work for a recording the caller
// has claimed; no lock of its own.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/sealed_audio/find_record.h"
#include "core/sealed_audio/sealed_audio.h"

namespace velto::core::sealed_audio {

// Appends the bytes [start, end) of `source` to `target`.
std::expected<void, AudioError> copy_range(const File& source, std::uint64_t start, std::uint64_t end, File& target);

std::filesystem::path tail_pending_path(const std::filesystem::path& file);
std::filesystem::path repairing_path(const std::filesystem::path& file);

// Moves the file's pending tail into the tail file (renamed when there is none, else appended and
// removed); nothing to do without a pending tail.
std::expected<void, AudioError> apply_tail_pending(const std::filesystem::path& file,
                                                   const std::filesystem::path& tail);

// Repairs the file; the plain bytes of the records kept, or an error (InvalidData for a file
// shorter than its start, which holds no audio; any other error leaves the file for a later pass).
std::expected<std::uint64_t, AudioError> repair(const std::filesystem::path& file, const std::filesystem::path& tail,
                                                const platform::Sealer& sealer, std::string_view label);

enum class BothEnds { No, Yes };
// Whether the file's first record (and, with BothEnds::Yes, also its last valid one) opens;
// without BothEnds the last valid record stands in when the first does not open.
bool records_open(const std::filesystem::path& file, const platform::Sealer& sealer, std::string_view label,
                  BothEnds both);

// The error of a damaged start while sealing does not work; nothing while it works.
std::optional<AudioError> damaged_start_error(const platform::Sealer& sealer, std::string_view label);

}  // namespace velto::core::sealed_audio
