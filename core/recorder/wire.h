#pragma once
// The recorder's text protocol. The PC writes commands beginning "APP&", one per write; the recorder
// answers, and tells of its own changes, in notifications whose messages begin "MCU&". Here: framing
// one notification into messages, the message grammar, the commands built from outside values, and
// the small readers of answers (file entries, counts, download sizes, record state). Pure functions;
// readers never fail loudly: they give none, unreadable or unknown and the caller decides.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::recorder {

// One answer or event: its fields in order. Field 0, the word, is never empty; no field holds "&".
struct McuReply {
    std::vector<std::string> fields;
    std::string_view word() const { return fields.empty() ? std::string_view{} : std::string_view{fields[0]}; }
    bool operator==(const McuReply&) const = default;
};

struct FileEntry {
    std::string dir;
    std::string name;
    std::uint32_t seconds = 0;  // 0 when the recorder's number does not read
    // False for a file whose name cannot stand in a command: the recorder cannot be asked for it,
    // so it never leaves it; it is listed only so that the import can say so.
    bool askable = true;
    bool operator==(const FileEntry&) const = default;
};

struct SizeAnswer {
    enum class Kind : std::uint8_t { Size, Refused, Unreadable };
    Kind kind = Kind::Unreadable;
    std::uint64_t size = 0;
    bool operator==(const SizeAnswer&) const = default;
};

enum class RecordState : std::uint8_t { Recording, NotRecording, Unknown };

namespace link {
// The messages of one notification, in order. The text must be valid UTF-8 (the link replaces
// invalid sequences first). No reassembly across notifications.
std::vector<McuReply> split_answers(std::string_view text);
}  // namespace link

namespace wire {

// A folder or file name that may stand in a command: 1 to 64 printable ASCII bytes, no space, no "&".
bool is_command_safe_name(std::string_view name);

// Why a name is not command-safe ("no name", "a name of more than 64 bytes", "a name with a byte
// that is not printable", "a name with a space" or "a name with &"); none for a command-safe name.
std::optional<std::string_view> name_fault(std::string_view name);

// A listed folder or file name this PC takes as one entry of one folder: command-safe, not "." or
// "..", and without "/" or "\\" (a name that could climb or reach into another folder).
bool is_plain_entry_name(std::string_view name);

// One piece that begins at a "MCU&" marker; none when it breaks the grammar.
std::optional<McuReply> parse_message(std::string_view piece);

std::optional<std::string> set_time_command(std::string_view stamp);
std::optional<std::string> delete_command(std::string_view dir, std::string_view name);
std::optional<std::string> download_command(std::string_view dir, std::string_view name);
std::optional<std::string> list_command(std::string_view dir);
// The owner key as 32 hexadecimal digits (either case; sent in lower case); none for anything else.
std::optional<std::string> key_command(std::string_view key_hex);

inline constexpr std::string_view kStandbyCommand = "APP&STE";
inline constexpr std::string_view kAddressCommand = "APP&MAC";
inline constexpr std::string_view kFirmwareCommand = "APP&FW";
inline constexpr std::string_view kStartCommand = "APP&STA";
inline constexpr std::string_view kStopCommand = "APP&STO";
inline constexpr std::string_view kListDirsCommand = "APP&LIST_DIRS";
inline constexpr std::string_view kShutCommand = "APP&SHUT";

std::optional<FileEntry> parse_file_entry(const McuReply& message);
// A file entry of a command-safe folder whose name is not command-safe but is text that names one
// file of it (valid UTF-8 of at most 255 bytes, no control character, no "/" or "\\", not "." or
// ".."): the entry, not askable. None for anything else.
std::optional<FileEntry> parse_unaskable_entry(const McuReply& message);
// Why parse_file_entry drops the message ("an entry without its fields", or the name's fault);
// none when it reads.
std::optional<std::string_view> file_entry_fault(const McuReply& message);
std::optional<std::uint64_t> reply_number(const McuReply& message, std::string_view word);
SizeAnswer read_size_answer(const McuReply& message);
bool is_record_event(const McuReply& message);

// An unsigned decimal number with at most one leading "+"; none on anything else or an overflow.
std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max = UINT64_MAX);

}  // namespace wire

namespace recording_state {
std::optional<std::string> take_name(const McuReply& message);
std::optional<std::string> started_take_name(const McuReply& message);
RecordState from_control_reply(const McuReply& message);
RecordState from_message(const McuReply& message);
}  // namespace recording_state

}  // namespace velto::core::recorder
