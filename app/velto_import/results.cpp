#include "app/velto_import/results.h"

#include <fmt/format.h>

#include <mutex>
#include <set>
#include <utility>

#include "app/offline/notes_sync_wake.h"
#include "app/ui/home_signals.h"
#include "app/ui/indicator.h"
#include "app/ui/web_rules.h"
#include "app/velto_import/account_step.h"
#include "app/velto_import/hold_points.h"
#include "app/velto_import/ledger.h"
#include "app/velto_import/removal.h"
#include "app/velto_import/rows.h"
#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/store/file_ops.h"
#include "core/velto_import/files.h"
#include "core/velto_import/removal_decisions.h"
#include "core/velto_import/service_errors.h"
#include "platform/local_time.h"

namespace velto::app::velto_import {
namespace {

namespace vi = core::velto_import;
namespace svc = core::service;
constexpr std::string_view kTarget = "velto_windows_lib::velto_import";

void keep_as_waiting(const state::AppState& state, std::string_view user_id, vi::Waiting entry) {
    std::lock_guard lk(vi::file_lock());
    auto& ops = import_file_ops();
    const auto path = vi::import_folder(state.data_folder, user_id) / std::string(vi::kLeavingFile);
    auto list = vi::read_waiting(ops, path);
    // A list that neither reads nor moves aside is left as it is: nothing is written over it.
    if (!list) return;
    const auto before = *list;
    vi::put_waiting(*list, std::move(entry));
    if (*list == before) return;
    if (auto ec = vi::Waiting::write_list(ops, path, *list))
        core::base::log_warn(kTarget,
                             "velto import: the list of recordings that may leave the velto could not be saved ({})",
                             core::store::kind_name(ec));
}

}  // namespace

std::optional<std::string> import_transcript_language(const state::AppState& state, std::string_view user_id) {
    if (!state.settings) return std::nullopt;
    std::lock_guard lk(state.settings->lock);
    const auto& s = state.settings->record;
    if (!s.meetingLanguage || !s.meetingLanguageFor || *s.meetingLanguageFor != user_id) return std::nullopt;
    if (core::base::trim_white(*s.meetingLanguage).empty()) return std::nullopt;
    return s.meetingLanguage;
}

svc::RecordingUpload import_upload_record(const state::AppState& state, std::string_view user_id, std::string audio,
                                          const vi::Row& first, const vi::ImportTarget& target,
                                          std::optional<svc::SourceDevice> source, svc::ImportChannel channel) {
    svc::RecordingUpload up;
    up.consent =
        svc::ConsentConfirmation{std::nullopt, ui::text_language(state), false, svc::ConfirmationSource::FileUpload};
    up.audio = svc::AudioSource::from_bytes(std::move(audio));
    up.contentType = "audio/ogg";
    up.language = import_transcript_language(state, user_id);
    up.clientRecordingId = first.take_key;
    if (first.stamp) up.recordedAt = recorded_at_text(*first.stamp);
    up.workspaceId = target.workspace;
    up.sourceDevice = std::move(source);
    up.importChannel = channel;
    return up;
}

std::optional<vi::RowState> state_after_failure(const svc::ApiError& error, svc::ImportChannel channel) {
    if (error.kind == svc::ApiError::Kind::Http && error.status == 400 && channel == svc::ImportChannel::RecorderBle)
        return vi::state_for_failure(vi::UploadFailure{vi::UploadFailure::Kind::TryLater});
    return vi::state_for_failure(vi::failure_kind(error));
}

bool mark_uploading(platform::App& app, const state::AppState& state, const std::string& user_id,
                    const std::string& row_id, const vi::ImportTarget& target) {
    return change_row_on_disk(app, state, user_id, row_id, [&](vi::Row& r) {
        r.workspace = target.scope;
        put_in_state(r, vi::RowState::Uploading, import_now_ms());
    });
}

UploadEnd send_rows(platform::App& app, const state::AppState& state, const std::string& user_id,
                    const std::string& token, std::span<const vi::Row> rows, const svc::RecordingUpload& record,
                    svc::ImportChannel channel, std::vector<vi::Waiting> leaving, bool save_now,
                    const std::set<std::string>& not_on_recorder) {
    auto uploaded = state.api->upload_recording_for_workspace(token, record);
    if (!uploaded) {
        core::base::log_info(kTarget, "velto import: an upload stopped ({})", vi::short_reason(uploaded.error()));
        const auto next = state_after_failure(uploaded.error(), channel);
        std::vector<std::string> done;
        for (const auto& row : rows) {
            if (!next) {
                // The account threw it away or has it from elsewhere: this PC is done with it.
                forget_row_and_copy(app, state, user_id, row.id);
                done.push_back(ledger_key_of(row));
            } else {
                put_row_in_state(app, state, user_id, row.id, *next);
            }
        }
        ledger_keys_follow(state, user_id, std::move(done));
        return UploadEnd::Stopped;
    }
    hold_for_test(kHoldAfterUpload);
    auto* step = held_step(state, user_id);
    std::set<std::pair<std::string, std::string>> leaves;
    for (const auto& entry : leaving) leaves.emplace(entry.dir, entry.name);
    // The account holds the recording either way: its record of what may leave the recorder goes
    // before the rows that say so (a step writes it first at its save).
    for (auto& entry : leaving) {
        if (step)
            step->leaving.push_back(std::move(entry));
        else
            keep_as_waiting(state, user_id, std::move(entry));
    }
    // The account holds it: this PC is done with the files (their keys follow the rows).
    std::vector<std::string> done;
    for (const auto& row : rows) done.push_back(ledger_key_of(row));
    auto end = UploadEnd::Saved;
    if (uploaded->alreadyImported) {
        core::base::log_info(kTarget, "velto import: the account already holds this recording; nothing was sent");
        for (const auto& row : rows)
            if (!forget_row(app, state, user_id, row.id)) return UploadEnd::Stopped;
        end = UploadEnd::AlreadyHeld;
    } else {
        const auto folder = vi::import_folder(state.data_folder, user_id);
        for (const auto& row : rows) {
            // The row first, then its copy: a row left unsaved must not lose the copy it would need
            // again. A held row's copy goes once the step's save wrote it.
            const bool changed = change_row_on_disk(app, state, user_id, row.id, [&](vi::Row& r) {
                r.recording_id = uploaded->recordingId;
                put_in_state(r, vi::RowState::Saved, import_now_ms());
                // A whole recording with a time in its name that gets no record to leave by stays
                // on the recorder for good: the row says so, only of a file the recorder is known
                // to hold (listed when it was copied, or by the last listing), never of one its last
                // listing of this run left out.
                const auto listed_now = last_listed_seconds(r.mac12, r.dir, r.name);
                const bool left_out = listed_in_this_run(r.mac12) && !listed_now;
                if (!leaves.contains({r.dir, r.name}) && !r.cut && vi::name_lets_it_leave(r.name) &&
                    !not_on_recorder.contains(r.id) && !unlisted_lately(r.mac12, r.dir, r.name) && !left_out &&
                    (r.listed_seconds || listed_now))
                    r.stays = std::string(vi::kStaysNotMatched);
            });
            if (!changed) {
                core::base::log_warn(kTarget, "velto import: a saved recording's row was not written: its copy stays");
                return UploadEnd::Stopped;
            }
            if (step)
                step->copies_to_drop.push_back(row.id);
            else if (const auto path = vi::kept_copy_path(folder, row.id))
                (void)import_file_ops().remove(*path);
        }
    }
    ledger_keys_follow(state, user_id, std::move(done));
    // What the account answered is written now, not at the step's next save: until it is on the
    // disk a stop sends the recording up again.
    if (step && (save_now || step->save_due(0)) && !step->save()) {
        core::base::log_warn(kTarget, "velto import: the end of an upload did not reach the disk; it is tried again");
        return UploadEnd::Stopped;
    }
    return end;
}

void upload_one(platform::App& app, const state::AppState& state, const std::string& user_id, const std::string& token,
                const vi::Row& row, const vi::ImportTarget& target, std::optional<svc::SourceDevice> source,
                svc::ImportChannel channel) {
    const auto folder = vi::import_folder(state.data_folder, user_id);
    const auto path = vi::kept_copy_path(folder, row.id);
    auto copy = path ? read_kept_copy(*path, user_id) : std::nullopt;
    if (!copy) {
        (void)copy_again(app, state, user_id, row.id);
        return;
    }
    if (!mark_uploading(app, state, user_id, row.id, target)) {
        core::base::log_warn(kTarget,
                             "velto import: a row could not be marked as going up; it waits for the next step");
        return;
    }
    // What may later let the file leave the recorder is the account's word on the recorder's own
    // bytes, which the upload names; never on this PC's copy of them.
    std::vector<vi::Waiting> leaving;
    if (auto entry = leaving_record(row, copy->recorder)) leaving.push_back(std::move(*entry));
    if (source) source->firstTakeBytes = source_bytes_of(copy->recorder);
    const auto record =
        import_upload_record(state, user_id, std::move(copy->audio), row, target, std::move(source), channel);
    std::set<std::string> not_on_recorder;
    if (!source_bytes_of(copy->recorder)) not_on_recorder.insert(row.id);
    const auto end = send_rows(app, state, user_id, token, std::span(&row, 1), record, channel, std::move(leaving),
                               false, not_on_recorder);
    if (end == UploadEnd::Stopped) return;
    if (end == UploadEnd::Saved) core::base::log_info(kTarget, "velto import: a recording became a note");
    tell_import_finished(app);
}

std::optional<vi::Waiting> leaving_record(const vi::Row& row, const RecorderBytes& bytes) {
    if (row.listed_seconds) return vi::waiting_for_row(row, {bytes.size, bytes.sha256});
    auto listed = row;
    listed.listed_seconds = last_listed_seconds(row.mac12, row.dir, row.name);
    return vi::waiting_for_row(listed, {bytes.size, bytes.sha256});
}

std::optional<std::string> recorded_at_text(const vi::Stamp& stamp) {
    if (stamp.month < 1 || stamp.month > 12 || stamp.day < 1 || stamp.hour > 23 || stamp.minute > 59 ||
        stamp.second > 59)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{year{stamp.year}, month{stamp.month}, day{stamp.day}};
    if (!ymd.ok()) return std::nullopt;
    const platform::CivilTime civil{stamp.year,
                                    static_cast<int>(stamp.month),
                                    static_cast<int>(stamp.day),
                                    static_cast<int>(stamp.hour),
                                    static_cast<int>(stamp.minute),
                                    static_cast<int>(stamp.second)};
    const auto instant = platform::instant_of_local(civil);
    if (!instant) return std::nullopt;
    // Written from the instant's UTC fields (fmt's own time-point form would read it as local).
    const auto at = floor<seconds>(*instant);
    const auto days = floor<std::chrono::days>(at);
    const year_month_day date{days};
    const hh_mm_ss time{at - days};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

void tell_import_finished(platform::App& app) {
    announce_rows_changed(app);
    const auto signals = import_signals();
    ui::tell_recordings_changed(app);
    ui::emit_to_home(app, "pending-changed");
    if (signals.tray_refresh) signals.tray_refresh(app);
    offline::notes_sync_wake().give();
}

}  // namespace velto::app::velto_import
