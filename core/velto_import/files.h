#pragma once
// The import's files of one person, in velto-imports/user-<owner tag>/ of the data folder:
// rows.json, take-groups.json and its copy take-groups-copy.json, leaving.json (records.h's texts),
// leaving-answered.json (one JSON
// boolean), ledger.txt (the take keys this PC is done with, one a line), removed.txt (row ids whose removal is not
// finished) and audio/<row id>.velto-audio.
//
// Every file is written whole: to "<name>.new", flushed, then renamed over the old one, so a
// reader sees the old file or the new one. A list file that is there but cannot be read or does
// not parse is moved aside as "<name>.unreadable-<12 random hex>" (a warning in the log) and reads
// as empty, so the next write keeps its rows on disk instead of replacing them; when it cannot be
// moved aside the read fails and the caller must not write. These files are plain, not sealed.
//
// The ledger and removed.txt follow the same rule: one that does not read (a link, a folder, a line
// that is not UTF-8 or no row id) is moved aside, and the lines of it that read are written back
// under its name, so that a file of velto's own never stops the import for good.
//
// One process-wide lock (file_lock) serialises every read-modify-write of any person's files;
// take_groups_lock is the take groups' own. Both are plain blocking locks, held for file work only.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/store/file_ops.h"
#include "core/velto_import/records.h"

namespace velto::core::velto_import {

inline constexpr std::string_view kImportsFolder = "velto-imports";
inline constexpr std::string_view kRowsFile = "rows.json";
inline constexpr std::string_view kTakeGroupsFile = "take-groups.json";
// The groups that could not be added to take-groups.json, kept until they are: their takes wait.
inline constexpr std::string_view kUnwrittenTakeGroupsFile = "take-groups-unwritten.json";
inline constexpr std::string_view kLeavingFile = "leaving.json";
inline constexpr std::string_view kLeavingAnsweredFile = "leaving-answered.json";
inline constexpr std::string_view kLedgerFile = "ledger.txt";
// The row ids of recordings taken off the list (removed, or done with) whose kept copy may still be
// on this PC, one a line: written before the rows, cleared only once the copy is gone.
inline constexpr std::string_view kRemovedFile = "removed.txt";
// The most removed.txt can sensibly hold: some 31,000 ids, far more than removals ever wait for
// their copies to go at once. A larger file is set aside unread.
inline constexpr std::uint64_t kRemovedReadLimit = 1u << 20;
inline constexpr std::string_view kAudioFolder = "audio";

// Pure: names the folder, touches nothing.
std::filesystem::path import_folder(const std::filesystem::path& data_folder, std::string_view user_id);
// The kept copy of a row; none unless the id is 32 lower-case hexadecimal digits, so that no text
// read from a file becomes a path.
std::optional<std::filesystem::path> kept_copy_path(const std::filesystem::path& import_folder,
                                                    std::string_view row_id);

// Makes the parent folders, writes "<path>.new", flushes it and renames it over the path; on a
// failure the old file stays and the temporary one is removed.
std::error_code write_replace(store::FileOps& ops, const std::filesystem::path& path, std::string_view bytes);

// Moves a file of the import that does not read out of the way through the door's set_aside, as
// "<name>.unreadable-<ns since 1970>", never over another file (a link is moved, not what it points
// to); its bytes stay as they were. Every file set aside is counted (files_set_aside).
std::error_code set_aside_own(store::FileOps& ops, const std::filesystem::path& path);
// How many of the import's own files this process has set aside, so that the person is told once.
std::uint64_t files_set_aside();

// Why a list could not be read: it was there, did not read, and could not be moved aside.
struct ListUnreadable {
    std::error_code error;
};
std::expected<std::vector<Row>, ListUnreadable> read_rows(store::FileOps& ops, const std::filesystem::path& path);
// take-groups.json and ledger.txt are written twice, the file and then its copy beside it
// (take-groups-copy.json, ledger-copy.txt): one that does not read is set aside and read from its
// copy, so that a paused recording's takes that wait are not split and a Remove is not undone for
// it. Other lists of groups are written once.
std::filesystem::path copy_beside(const std::filesystem::path& path);
std::expected<std::vector<TakeGroup>, ListUnreadable> read_take_groups(store::FileOps& ops,
                                                                       const std::filesystem::path& path);
std::expected<std::vector<Waiting>, ListUnreadable> read_waiting(store::FileOps& ops,
                                                                 const std::filesystem::path& path);

// The JSON boolean the file holds (white space around it); false for anything else or no file.
bool read_json_flag(store::FileOps& ops, const std::filesystem::path& path);
std::error_code write_json_flag(store::FileOps& ops, const std::filesystem::path& path, bool value);

// What a text of lines holds: the lines that read (white space around them trimmed, empty ones
// passed over), and whether every line read. The ledger's lines read when they are UTF-8;
// removed.txt's when they are row ids.
struct LinesRead {
    std::set<std::string> lines;
    bool whole = true;
    bool operator==(const LinesRead&) const = default;
};
LinesRead parse_ledger(std::string_view text);
LinesRead parse_removed_ids(std::string_view text);

// removed.txt of the import folder: a missing file holds no id. One that does not read whole is set
// aside, and the ids that read are written back; the error only when it could not be set aside.
std::expected<std::set<std::string>, std::error_code> read_removed_ids(store::FileOps& ops,
                                                                       const std::filesystem::path& folder);
std::error_code write_removed_ids(store::FileOps& ops, const std::filesystem::path& folder,
                                  const std::set<std::string>& ids);

struct Ledger {
    std::filesystem::path path;
    std::set<std::string> keys;  // ascending byte order
};
// A missing file is the empty ledger. One that does not read whole (a link, a folder, a line that is
// not UTF-8) is set aside, and the keys that read, with those of its copy (ledger-copy.txt: the
// ledger only grows, so the copy lacks at most the last write's keys), are written back; the error
// only when it could not be set aside. The keys of what the rows still hold come back from the rows
// (the copy pass's mending of saved rows' keys), and the account answers "already imported" for the
// rest.
std::expected<Ledger, std::error_code> read_ledger(store::FileOps& ops, const std::filesystem::path& path);
// Adds the key and writes the file (each key and a line feed), then its copy; a key already held
// writes nothing.
// A key with a line feed or carriage return fails with "a ledger key is one line"; a failed write
// takes the key out again.
std::expected<void, std::string> write_ledger(store::FileOps& ops, Ledger& ledger, std::string_view key);
// The same for many keys in one write; a failed write takes every key it added out again.
std::expected<void, std::string> write_ledger_keys(store::FileOps& ops, Ledger& ledger,
                                                   const std::vector<std::string>& keys);

std::mutex& file_lock();
std::mutex& take_groups_lock();

}  // namespace velto::core::velto_import
