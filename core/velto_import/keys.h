#pragma once
// The names the import gives every recording on a recorder, each with one job: the recorder ID
// (which recorder), the take key (which listed file of which recorder for which person; what the
// ledger remembers), the row id (a take row's short, stable id), the owner tag (a person's import
// folder), the recording stamp read from the file name, and the device take key (recorder ID,
// the file's own path and size) that a row holds once its copy is stored. Pure functions: a
// text that does not fit gives none, nothing fails loudly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velto::core::velto_import {

// The recording time as the recorder wrote it into the file name, without a time zone.
struct Stamp {
    std::int32_t year = 0;
    std::uint32_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const Stamp&) const = default;
};

// 12 upper-case hexadecimal digits: white space trimmed at both ends, "-" and ":" dropped, upper-cased.
std::optional<std::string> mac12(std::string_view text);
// "ble|" user "|" recorder ID (or the recorder text as given when it is none) "|" dir "/" name.
std::string take_key(std::string_view user_id, std::string_view recorder, std::string_view dir, std::string_view name);
// The first 16 bytes of SHA-256 of the take key, as 32 lower-case hexadecimal digits.
std::string row_id(std::string_view user_id, std::string_view recorder, std::string_view dir, std::string_view name);
// "user-" and 32 lower-case hexadecimal digits of SHA-256 of the import's label and the user id.
std::string owner_tag(std::string_view user_id);
bool is_row_id(std::string_view text);
// (bytes hashed, 64 lower-case hexadecimal digits).
std::pair<std::uint64_t, std::string> sha256_hex(std::string_view bytes);

// The first place where 8 digits, an optional "_" or "-", and 6 digits stand decides; a stamp that
// is no real date and time of 2020 to 2100 gives none.
std::optional<Stamp> stamp_from_name(std::string_view name);
bool valid_stamp(const Stamp& stamp);

// "RECORD" and the path parts after a part "RECORD" (any case), ".opus" added to a last part
// without an extension; a lone part with an extension stands alone.
std::string recorder_path(std::string_view dir, std::string_view name);
// "dev:" ID ":" path ":" size, at most 200 UTF-16 code units (a longer one keeps its first 180, a
// "~", its FNV-1a hash and the size); none without a recorder ID or for size 0. The path is the
// file's own (dir "/" name), so that no two files of a recorder ever share a key (and so a note),
// whatever listings they come in. For the recorder's own names (RECORD/<stamp>.opus) the own path
// is their canonical recorder path, so their keys are the ones they always had.
std::optional<std::string> device_take_key(std::string_view recorder, std::string_view dir, std::string_view name,
                                           std::uint64_t size);
// The size a device take key ends with; none for a text that does not end with ":" and digits.
std::optional<std::uint64_t> device_take_key_size(std::string_view key);

}  // namespace velto::core::velto_import
