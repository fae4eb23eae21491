#pragma once
// The account step of the import cycle: the person's rows that are due go up to the account one
// by one (the takes of a paused recording as one recording), after one device list and one
// account answer per step and the consent asked once per workspace; rows that may not go up now
// are put into the state that says why, with a retry wait where the state is tried again.
//
// Also what the uploads share: the import clock, the rule that puts a row into a state, the row
// change on disk (import file lock around the read-change-write, then the announcement), and the
// reading of a row's kept copy. Everything here blocks (files, requests): run it in the import task.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "app/velto_import/keep.h"
#include "app/velto_import/rows.h"
#include "core/recorder/switches.h"
#include "core/service/upload.h"
#include "core/velto_import/decisions.h"
#include "core/velto_import/records.h"
#include "platform/app_shell.h"

namespace velto::app::velto_import {

inline constexpr std::uint64_t kLongestRetryMs = core::velto_import::kLongestRetryWaitMs;

// What the import's account side tells outside itself; the start-up fills them in, the empty
// forms do nothing.
struct ImportSignals {
    // The tray's tooltip, dot and badge drawn again.
    std::function<void(platform::App&)> tray_refresh;
};
void set_import_signals(ImportSignals signals);
ImportSignals import_signals();

// "velto-import-changed" to the home windows, then the progress push.
void announce_rows_changed(platform::App& app);

bool is_retry_state(core::velto_import::RowState state);
// 30 s doubled per attempt (attempts counted as at most 10), at most 900 s.
std::uint64_t retry_wait_ms(std::uint32_t attempts);
// The state change: a different state resets attempts and next try; changedMs becomes now; a
// retry state then gets its wait and one more attempt.
void put_in_state(core::velto_import::Row& row, core::velto_import::RowState state, std::uint64_t now);

// Under the import file lock: reads the person's rows.json, changes the first row of the id,
// prunes old saved rows and saves; then announces. False when there was no such row (nothing
// saved or announced), the file did not read, or the save failed (the change did not reach the disk).
bool change_row_on_disk(platform::App& app, const state::AppState& state, std::string_view user_id,
                        std::string_view row_id, const std::function<void(core::velto_import::Row&)>& change);
// The same, putting the row into the state.
bool put_row_in_state(platform::App& app, const state::AppState& state, std::string_view user_id,
                      std::string_view row_id, core::velto_import::RowState to);
// The row and its kept copy go (the copy first); the change is announced.
void forget_row_and_copy(platform::App& app, const state::AppState& state, std::string_view user_id,
                         std::string_view row_id);

// The person's rows that are due at `now`, in file order; a row left uploading is due at once. A
// wait further ahead than the longest retry wait was set by an earlier run of the program (whose
// clock started elsewhere): it is due.
std::vector<core::velto_import::Row> due_rows(const std::vector<core::velto_import::Row>& rows,
                                              std::string_view user_id, std::uint64_t now);

// A kept copy that does not read whole goes back to the recorder: its row waits for the velto, and
// the next copy pass copies the file again (over the damaged copy). False when the change did not
// reach the disk.
bool copy_again(platform::App& app, const state::AppState& state, std::string_view user_id, std::string_view row_id);

// One row's device part of an upload: the serial and "<dir>/<name>" when both are fit to send.
// The recorder's bytes as an upload names them; none when they are not known.
std::optional<core::service::SourceBytes> source_bytes_of(const RecorderBytes& recorder);
bool fit_source_part(std::string_view text);
std::optional<core::service::SourceDevice> device_source_of(const std::optional<std::string>& serial,
                                                            const core::velto_import::Row& row);

// A look at the linked recorder (the copy pass's listing): the time since the last look, at most
// kLinkedGapCountedMs, counts as time the person's paused recordings waited for their takes. It is
// added to take-groups.json once a minute of it gathered.
inline constexpr std::uint64_t kLinkedGapCountedMs = 60'000;
inline constexpr std::uint64_t kLinkedTimeSavedEveryMs = 60'000;
void count_linked_look(const state::AppState& state, std::string_view user_id);
// An import cycle of this PC with no recorder linked: its time since the last such cycle, counted
// as count_linked_look counts, is time the groups waited without the recorder (`alone_ms`), the
// bound a PC that never sees the recorder again reaches alone.
void count_time_alone(const state::AppState& state, std::string_view user_id);

void account_step(platform::App& app, const state::AppState& state, const std::string& user_id,
                  const core::recorder::RecorderSwitches& switches);

}  // namespace velto::app::velto_import
