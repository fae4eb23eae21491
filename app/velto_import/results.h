#pragma once
// The upload of one kept recording and what comes of it: the row becomes saved with the account's
// recording id (its kept copy goes, the recording may later leave the recorder), or is forgotten
// because the account holds it already or threw it away, or waits in the state the failure calls
// for. Also the recording time sent with an upload, and the signals of a finished import.
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/velto_import/keep.h"
#include "core/service/upload.h"
#include "core/velto_import/decisions.h"
#include "core/velto_import/records.h"
#include "platform/app_shell.h"

namespace velto::app::velto_import {

// The record both uploads fill: the audio, the row's take key and stamp, the target's workspace,
// the device part, the meeting language and the consent confirmation in the text language.
core::service::RecordingUpload import_upload_record(const state::AppState& state, std::string_view user_id,
                                                    std::string audio, const core::velto_import::Row& first,
                                                    const core::velto_import::ImportTarget& target,
                                                    std::optional<core::service::SourceDevice> source,
                                                    core::service::ImportChannel channel);
// The settings' meeting language when it is kept for this person and not blank.
std::optional<std::string> import_transcript_language(const state::AppState& state, std::string_view user_id);
// The row state a failed upload leaves (none: the row is forgotten); HTTP 400 over the recorder's
// own channel is worth another try.
std::optional<core::velto_import::RowState> state_after_failure(const core::service::ApiError& error,
                                                                core::service::ImportChannel channel);

// A row going up to the target's workspace: kept as uploading. False when the change did not
// reach the disk: the row does not go up in this step.
bool mark_uploading(platform::App& app, const state::AppState& state, const std::string& user_id,
                    const std::string& row_id, const core::velto_import::ImportTarget& target);

// How an upload of rows as one recording ended.
enum class UploadEnd { Stopped, AlreadyHeld, Saved };
// Sends `record`, the one recording of `rows`, and settles the rows: a stopped upload leaves each
// in the state its failure calls for (or forgets it); a recording the account already holds
// forgets them; a saved one gives each row the recording's id, then drops the row's kept copy.
// When the account holds the recording, `leaving` (the records of the files that may then leave
// the recorder) is written before the rows. The rows' end is written at once when a step holds
// them: with `save_now` always, else as often as the step's save cost allows; a write that fails
// makes the end Stopped. A saved row with no record to leave by says it stays on the recorder,
// unless it is one of `not_on_recorder` (rows whose copy was made anew once the recorder no longer
// had their file). The finished import is the caller's to tell.
UploadEnd send_rows(platform::App& app, const state::AppState& state, const std::string& user_id,
                    const std::string& token, std::span<const core::velto_import::Row> rows,
                    const core::service::RecordingUpload& record, core::service::ImportChannel channel,
                    std::vector<core::velto_import::Waiting> leaving = {}, bool save_now = false,
                    const std::set<std::string>& not_on_recorder = {});

void upload_one(platform::App& app, const state::AppState& state, const std::string& user_id, const std::string& token,
                const core::velto_import::Row& row, const core::velto_import::ImportTarget& target,
                std::optional<core::service::SourceDevice> source, core::service::ImportChannel channel);

// The stamp as a local time of this PC, written in UTC ("2025-03-14T08:15:00Z"); none for a stamp
// that is no real time, or a local time the clock skipped. A time that occurs twice is the earlier.
// The record that lets the row's file leave the recorder once the account holds these bytes of it;
// a row without the listing's number (taken up again from its kept copy) takes it from the
// recorder's last listing. None when it cannot leave by such a record.
std::optional<core::velto_import::Waiting> leaving_record(const core::velto_import::Row& row,
                                                          const RecorderBytes& bytes);
std::optional<std::string> recorded_at_text(const core::velto_import::Stamp& stamp);

// velto-import-changed, the progress, mirt:recordings-changed, pending-changed, the tray, the
// notes sync.
void tell_import_finished(platform::App& app);

}  // namespace velto::app::velto_import
