#pragma once
// The import's decisions, pure: which device of the account the linked recorder is, which listed
// files are copied now, where a row may go up and which state a failed upload leaves it in, when
// the takes of a paused recording join, how a row is taken up again, which rows are shown or
// dropped, and how far the import has come. They change only the lists handed to them; reading and
// writing the files behind the lists, under the import file lock, is the callers' part.
//
// Times are milliseconds on the rows' clock (milliseconds since 1970 on the wall clock, so that a
// time written by one run means the same to the next); now minus a time that lies after now counts
// as 0.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/service/records.h"
#include "core/velto_import/records.h"
#include "core/velto_import/service_errors.h"

namespace velto::core::velto_import {

inline constexpr std::uint64_t kSavedKeptMs = 43'200'000;  // a saved row is shown and kept this long
inline constexpr std::uint64_t kJoinWindowMs = 3'600'000;  // takes wait this long of linked time for a take
// Takes wait at most this long of this PC's running time without the recorder for a take: a day of
// velto running, so that a recorder away for a while still brings its take, and one that never
// comes back leaves the takes here to go up.
inline constexpr std::uint64_t kAloneWindowMs = 24 * kJoinWindowMs;
inline constexpr std::uint64_t kProgressWindowMs = 1'800'000;
// The longest wait a row or a take is ever given; a wait further ahead was set on another clock
// (a wall clock set back since, or a file of an earlier version) and is over.
inline constexpr std::uint64_t kLongestRetryWaitMs = 900'000;
// Earlier versions kept the milliseconds since their run had started: a time below 2020-01-01 on
// the wall clock is one of those, and tells nothing about this run's clock.
inline constexpr std::uint64_t kWallClockFloorMs = 1'577'836'800'000;
inline constexpr std::uint64_t kProgressLeadMs = 120'000;

struct DeviceMatch {
    enum class Kind : std::uint8_t { Found, NotListed, NotUsableNow, Deactivated, Unknown };
    Kind kind = Kind::Unknown;
    std::optional<std::string> workspace;  // Found: the device's destination workspace
    std::optional<std::string> scope;      // Found: the same, or none for a personal workspace
    bool operator==(const DeviceMatch&) const = default;
};
DeviceMatch device_for_recorder(const std::optional<service::DeviceList>& list, std::string_view recorder);
// The recorder's serial as the list writes it (one device, not blank), else the recorder ID; none
// without a recorder ID.
std::optional<std::string> server_serial(const std::optional<service::DeviceList>& list, std::string_view recorder);
// The id of the recorder's one device, trimmed; none otherwise.
std::optional<std::string> server_device_id(const std::optional<service::DeviceList>& list, std::string_view recorder);

enum class SkipReason : std::uint8_t {
    SwitchOff,
    NotSignedIn,
    NotConnected,
    AutomaticOff,
    AutomaticUnknown,
    DestinationUnknown
};
std::string_view skip_reason_name(SkipReason reason);

struct ImportSwitches {
    bool import = false;         // recordings are taken off the recorder
    bool import_upload = false;  // and sent up to the account
};
enum class Automatic : std::uint8_t { Off = 0, On = 1, NotRead = 2 };
enum class Consent : std::uint8_t { NotGiven = 0, Given = 1, Unknown = 2 };

struct PlanInputs {
    std::optional<std::string> user_id;
    std::optional<std::string> recorder;
    std::vector<ListedFile> listing;
    const std::vector<Row>* rows = nullptr;
    DeviceMatch device;
    const std::set<std::string>* ledger = nullptr;
    Automatic automatic = Automatic::NotRead;
    ImportSwitches switches;
};
// The listed files to copy now, by folder and name (identical entries once), or why none.
std::variant<std::vector<ListedFile>, SkipReason> plan_copies(const PlanInputs& in);
// A walk over a recorder's listing for the files that still need planning: a plain folder and
// name, and either a row of the file's id for the owner that waits for the recorder, or no such row
// and a take key outside `ledger`. (A row that waits for the recorder is copied again even when its
// key is in the ledger: a run that stopped between the two must not leave it waiting for good.)
// The rows are looked up by id through an index the walk builds once. The walk refers to its
// inputs; they must outlive it.
struct PlanWalk {
    PlanWalk(std::string_view owner, std::string_view recorder, const std::vector<ListedFile>& listing,
             const std::set<std::string>& ledger, const std::vector<Row>& rows);
    std::string_view owner;
    std::string_view recorder;
    const std::vector<ListedFile>& listing;
    const std::set<std::string>& ledger;
    const std::vector<Row>& rows;
    std::unordered_map<std::string_view, const Row*> owned;  // the owner's rows by id (the first)
    std::size_t next = 0;                                    // where the next step starts
};
// The next listed file that still needs planning (a copy), or none at the end of the listing.
std::optional<ListedFile> next_file_to_plan(PlanWalk& walk);
// Every file the walk gives, in listing order.
std::vector<ListedFile> files_to_plan(std::string_view owner, std::string_view recorder,
                                      const std::vector<ListedFile>& listing, const std::set<std::string>& ledger,
                                      const std::vector<Row>& rows);

// The pass's one line about a listing: the count of files and how many stand in each state
// ("5000 recording(s): 4990 new, 10 queued"; "done" for a take in the ledger without a row).
std::string listing_counts(std::string_view owner, std::string_view recorder, const std::vector<ListedFile>& listing,
                           const std::set<std::string>& ledger, const std::vector<Row>& rows);

struct ImportTarget {
    std::optional<std::string> workspace;
    std::optional<std::string> scope;
    bool operator==(const ImportTarget&) const = default;
};
std::variant<ImportTarget, RowState> upload_target(bool import_upload, const std::optional<std::string>& signed_in,
                                                   std::string_view user_id, const DeviceMatch& device,
                                                   Consent consent);
// None: the row is done without an upload (it is dropped with its copy).
std::optional<RowState> state_for_failure(const UploadFailure& failure);

struct JoinDecision {
    enum class Kind : std::uint8_t { Wait, Join, Alone };
    Kind kind = Kind::Wait;
    std::vector<std::string> row_ids;  // Join: at least two, in the group's name order
    bool operator==(const JoinDecision&) const = default;
};
// Wait while a take can still come (on its way, or stopped where Try again brings it back) or one
// waits for its next try (a wait further ahead than kLongestRetryWaitMs is over), and only until the
// group waited kJoinWindowMs of the time this PC saw the recorder linked (`waited_ms`) or
// kAloneWindowMs of its running time without it (`alone_ms`). Otherwise the takes that are here
// Join (two or more, however long they waited) or go Alone (one). A take saved, failed for good, or
// without a row and named in `never_coming` (removed, deleted on the recorder) holds nothing back.
JoinDecision take_group_to_join(const TakeGroup& group, const std::vector<Row>& rows, std::string_view user_id,
                                std::uint64_t now, const std::set<std::string>& never_coming = {});
// Whether a queued take waits for another take of its group that can still come: the person may
// send what is here (the wait ends) or remove it, as for a take that stopped.
bool held_for_its_takes(const Row& row, const std::vector<TakeGroup>& groups, const std::vector<Row>& rows,
                        std::uint64_t now);
std::vector<TakeGroup> drop_take_group(std::vector<TakeGroup> groups, std::string_view first_name);
std::vector<TakeGroup> add_take_group(std::vector<TakeGroup> groups, const std::vector<std::string>& names,
                                      std::uint64_t now);
std::vector<TakeGroup> drop_name_from_groups(std::vector<TakeGroup> groups, std::string_view name);
// The groups without those that are over: every take saved or one that can never come (failed for
// good, or without a row and named in `never_coming`). A take that could not be opened keeps its
// group: Try again brings it back, and it joins the others then.
std::vector<TakeGroup> without_settled_groups(std::vector<TakeGroup> groups, const std::vector<Row>& rows,
                                              std::string_view user_id, const std::set<std::string>& never_coming = {});

bool try_again_rows(std::vector<Row>& rows, const std::vector<TakeGroup>& groups, std::string_view user_id,
                    std::string_view row_id, std::uint64_t now);
void prune_finished_rows(std::vector<Row>& rows, std::uint64_t now);
// The person's rows of the workspace, in order, without saved rows kept past their time; saved takes
// of one note (a paused recording joined) show as the first of them.
std::vector<Row> rows_for_view(const std::vector<Row>& rows, const std::optional<std::string>& user_id,
                               const std::optional<std::string>& workspace, std::uint64_t now);

struct Progress {
    std::uint32_t done = 0;
    std::uint32_t total = 0;
    bool finished = false;
    bool operator==(const Progress&) const = default;
};
std::optional<Progress> progress_of_rows(const std::vector<Row>& rows, std::string_view user_id, std::uint64_t now);

}  // namespace velto::core::velto_import
