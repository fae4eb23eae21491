#pragma once
// Sealed meeting audio files for recovery tests: whole records of given plain sizes under an
// owner's label, closed with the end mark or left open, and cut inside the last record to play a
// write that a crash ended.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sealer.h"

namespace velto::test {

struct SealedFile {
    std::vector<std::size_t> records;  // plain bytes of each record
    bool end_mark = true;
    std::size_t torn_bytes = 0;  // bytes of a further record that did not get written whole
};

// The file's bytes, sealed under the meeting-audio label of `owner`.
std::string sealed_file(const platform::Sealer& sealer, std::string_view owner, const SealedFile& file);
void write_sealed(const std::filesystem::path& path, const platform::Sealer& sealer, std::string_view owner,
                  const SealedFile& file);
// The names in the folder, sorted (none when it cannot be read).
std::vector<std::string> names_in(const std::filesystem::path& folder);
// The plain bytes of the records a scan counts (0 when the file does not scan).
std::uint64_t plain_bytes(const std::filesystem::path& path);

}  // namespace velto::test
