#pragma once
// The import's records of one person: take rows (`Row`, with its `RowState`), take groups, the
// recordings waiting to leave the recorder (`Waiting`); their file texts and strict readers.
//
// Written compact, every field in its fixed order, an absent optional value as null, an empty
// list as "[]". Read strictly: exactly one JSON array (white space around it only), fields in any
// order, unknown members skipped, a member given twice refused, integers held to their width (no
// sign where unsigned, no fraction, no exponent). A row may also stand as an array of its values
// in field order (14 to 18 of them), and a state as {"<name>": null}. One bad record refuses the
// whole text: the reader gives an error, never a partial list. Pure; the files are files.h's.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/recorder/wire.h"
#include "core/velto_import/keys.h"

namespace velto::core::store {
class FileOps;
}

namespace velto::core::velto_import {

// A file as the recorder's listing names it (its folder, its name and the listing's number).
using ListedFile = recorder::FileEntry;

// Where a recording stands, in this order (the number is the state's position).
enum class RowState : std::uint8_t {
    Copying,
    Queued,
    Uploading,
    Saved,
    KeptOnPc,
    WaitsForVelto,
    WaitsForInternet,
    WaitsForSignIn,
    WaitsForConsent,
    NotOnAccount,
    BeforeYourTime,
    QuotaReached,
    CouldNotOpen,
    Failed,
};
inline constexpr std::size_t kRowStates = 14;
std::string_view state_name(RowState state);
std::optional<RowState> state_from_name(std::string_view name);
// Copying up to WaitsForConsent: still on its way. NotOnAccount up to Failed: stopped.
inline bool is_early(RowState s) { return s <= RowState::WaitsForConsent; }
inline bool is_stopped(RowState s) { return s >= RowState::NotOnAccount; }

struct Row {
    std::string id;     // 32 lower-case hexadecimal digits (row_id)
    std::string owner;  // the person's user id
    std::string mac12;  // the recorder ID, or the recorder text given when it was none
    std::string dir;
    std::string name;
    std::optional<std::string> take_key;  // the device take key, once a copy is stored
    std::optional<Stamp> stamp;
    std::optional<std::string> workspace;
    RowState state = RowState::Copying;
    std::uint64_t order = 0;
    std::uint32_t attempts = 0;
    std::uint64_t next_try_ms = 0;
    std::uint64_t changed_ms = 0;
    std::optional<std::string> recording_id;
    bool cut = false;
    std::optional<std::uint32_t> listed_seconds;
    std::uint64_t started_ms = 0;
    // Why a saved recording stays on the recorder for good (a word the rows view passes on), when
    // the import found a reason; none otherwise.
    std::optional<std::string> stays;
    bool operator==(const Row&) const = default;

    // A new row for a listed file: copying, one order past the highest of `existing` (0 without).
    static Row from_listing(std::string_view owner, std::string_view recorder, const ListedFile& file,
                            std::optional<std::string> workspace, const std::vector<Row>& existing,
                            std::uint64_t now_ms);
    // The row's file, number 0.
    ListedFile listed_file() const {
        return ListedFile{dir, name, 0};
    }  // Writes the whole list to the file through files.h's write_replace (a new file, flushed, then
    // renamed over the old one); the reader reads back what it writes.
    static std::error_code write_list(store::FileOps& ops, const std::filesystem::path& path,
                                      const std::vector<Row>& list);
};

// Takes of one recording paused and resumed on the recorder, in the order they were given.
struct TakeGroup {
    std::vector<std::string> names;
    std::uint64_t since_ms = 0;
    // How long this PC saw the recorder linked while the group waited for its takes (it counts
    // across runs; time the PC was closed or asleep is not in it).
    std::uint64_t waited_ms = 0;
    // How long this PC ran velto while the group waited and the recorder was not linked: a bound
    // this PC reaches alone, for a recorder that never comes back (lost, broken, taken by another
    // PC). Older readers skip it.
    std::uint64_t alone_ms = 0;
    bool operator==(const TakeGroup&) const =
        default;  // Writes the whole list to the file through files.h's write_replace (a new file, flushed, then
    // renamed over the old one); the reader reads back what it writes.
    static std::error_code write_list(store::FileOps& ops, const std::filesystem::path& path,
                                      const std::vector<TakeGroup>& list);
};
inline constexpr std::size_t kMaxTakeGroups = 50;

// A recording the account holds, which may therefore leave the recorder.
struct Waiting {
    std::string owner;
    std::string mac12;
    std::string dir;
    std::string name;
    std::uint64_t byte_size = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::uint32_t listed_seconds = 0;
    std::uint32_t sent = 0;
    // Looks in a row whose listing did not show the file as it was saved (not listed, listed twice,
    // its length changed), and looks at which the account did not hold it as this file.
    std::uint32_t misses = 0;
    std::uint32_t unsettled = 0;
    bool operator==(const Waiting&) const =
        default;  // Writes the whole list to the file through files.h's write_replace (a new file, flushed, then
    // renamed over the old one); the reader reads back what it writes.
    static std::error_code write_list(store::FileOps& ops, const std::filesystem::path& path,
                                      const std::vector<Waiting>& list);
};

std::string rows_text(const std::vector<Row>& rows);
std::string take_groups_text(const std::vector<TakeGroup>& groups);
std::string waiting_text(const std::vector<Waiting>& records);

// The error names what was expected where ("struct Row" at row 3, ...).
std::expected<std::vector<Row>, std::string> parse_rows(std::string_view text);
std::expected<std::vector<TakeGroup>, std::string> parse_take_groups(std::string_view text);
std::expected<std::vector<Waiting>, std::string> parse_waiting(std::string_view text);

// A new record replaces those of the same owner, recorder, folder and name, at the end.
void put_waiting(std::vector<Waiting>& records, Waiting record);

}  // namespace velto::core::velto_import
