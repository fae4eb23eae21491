#include "app/velto_import/joined.h"

#include <mutex>

#include "app/velto_import/account_step.h"
#include "app/velto_import/hold_points.h"
#include "app/velto_import/results.h"
#include "app/velto_import/rows.h"
#include "core/base/log.h"
#include "core/store/file_ops.h"
#include "core/velto_import/files.h"
#include "core/velto_import/ogg_opus.h"
#include "core/velto_import/removal_decisions.h"
#include "core/velto_import/service_errors.h"

namespace velto::app::velto_import {
namespace {

namespace vi = core::velto_import;
namespace svc = core::service;
constexpr std::string_view kTarget = "velto_windows_lib::velto_import";

void drop_joined_group(const state::AppState& state, std::string_view user_id, std::string_view first_name) {
    std::lock_guard lk(vi::take_groups_lock());
    auto& ops = import_file_ops();
    const auto path = vi::import_folder(state.data_folder, user_id) / std::string(vi::kTakeGroupsFile);
    auto groups = vi::read_take_groups(ops, path);
    if (!groups) return;
    hold_for_test(kHoldInGroupDrop);
    if (auto ec = vi::TakeGroup::write_list(ops, path, vi::drop_take_group(std::move(*groups), first_name)))
        core::base::log_warn(
            kTarget, "velto import: the takes of a recording could not be kept together ({}); each goes up alone",
            core::store::kind_name(ec));
}

}  // namespace

std::optional<svc::SourceDevice> joined_device_source(const std::optional<std::string>& serial,
                                                      const std::vector<vi::Row>& takes,
                                                      const std::vector<RecorderBytes>& recorder) {
    if (takes.empty()) return std::nullopt;
    auto source = device_source_of(serial, takes.front());
    if (!source) return std::nullopt;
    const auto bytes_of = [&](std::size_t i) -> std::optional<svc::SourceBytes> {
        if (i >= recorder.size()) return std::nullopt;
        return source_bytes_of(recorder[i]);
    };
    source->firstTakeBytes = bytes_of(0);
    for (std::size_t i = 1; i < takes.size(); ++i)
        if (fit_source_part(takes[i].dir) && fit_source_part(takes[i].name))
            source->furtherTakes.push_back(svc::FurtherTake{takes[i].dir + "/" + takes[i].name, bytes_of(i)});
    return source;
}

void upload_each(platform::App& app, const state::AppState& state, const std::string& user_id, const std::string& token,
                 const std::vector<vi::Row>& takes, const vi::ImportTarget& target,
                 const std::optional<std::string>& serial, svc::ImportChannel channel) {
    for (const auto& take : takes)
        upload_one(app, state, user_id, token, take, target, device_source_of(serial, take), channel);
}

void upload_joined(platform::App& app, const state::AppState& state, const std::string& user_id,
                   const std::string& token, const std::vector<vi::Row>& takes, const vi::ImportTarget& target,
                   const std::optional<std::string>& serial, svc::ImportChannel channel) {
    if (takes.empty()) return;
    const auto folder = vi::import_folder(state.data_folder, user_id);
    std::vector<std::string> audio;
    std::vector<RecorderBytes> recorder;
    for (const auto& take : takes) {
        const auto path = vi::kept_copy_path(folder, take.id);
        auto copy = path ? read_kept_copy(*path, user_id) : std::nullopt;
        if (!copy) {
            // The take is copied again; the recording waits for it and still goes up as one.
            (void)copy_again(app, state, user_id, take.id);
            return;
        }
        audio.push_back(std::move(copy->audio));
        recorder.push_back(std::move(copy->recorder));
    }
    auto joined = vi::join_takes(std::vector<std::string_view>(audio.begin(), audio.end()));
    if (!joined) {
        core::base::log_info(
            kTarget, "velto import: the takes of a paused recording could not be joined; they go up one by one");
        upload_each(app, state, user_id, token, takes, target, serial, channel);
        return;
    }
    audio.clear();
    for (const auto& take : takes)
        if (!mark_uploading(app, state, user_id, take.id, target)) {
            core::base::log_warn(kTarget,
                                 "velto import: a row could not be marked as going up; it waits for the next step");
            return;
        }
    auto source = joined_device_source(serial, takes, recorder);
    // Each take the account is told of (by its file id, with its recorder bytes) may leave the
    // recorder once the account says it holds it, as a recording of one take does.
    std::vector<vi::Waiting> leaving;
    for (std::size_t i = 0; source && i < takes.size(); ++i)
        if (auto entry = leaving_record(takes[i], recorder[i])) leaving.push_back(std::move(*entry));
    const auto record =
        import_upload_record(state, user_id, std::move(*joined), takes.front(), target, std::move(source), channel);
    // The group goes only once the rows that say saved (or forgotten) are on the disk: a group
    // dropped before would send the takes up again one by one.
    std::set<std::string> not_on_recorder;
    for (std::size_t i = 0; i < takes.size(); ++i)
        if (!source_bytes_of(recorder[i])) not_on_recorder.insert(takes[i].id);
    const auto end =
        send_rows(app, state, user_id, token, takes, record, channel, std::move(leaving), true, not_on_recorder);
    if (end == UploadEnd::Stopped) return;
    hold_for_test(kHoldInJoined);
    drop_joined_group(state, user_id, takes.front().name);
    if (end == UploadEnd::Saved)
        core::base::log_info(kTarget, "velto import: a paused recording of {} takes became one note", takes.size());
    tell_import_finished(app);
}

}  // namespace velto::app::velto_import
