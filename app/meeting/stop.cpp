#include "app/meeting/stop.h"

#include <future>

#include "app/meeting/control.h"
#include "app/meeting/saving.h"
#include "core/base/log.h"
#include "core/sealed_audio/sealed_audio.h"
#include "core/usage/event.h"

namespace velto::app::meeting {
namespace {

using Phase = ui::IndicatorState::Phase;

// Runs the job on the blocking pool (inline without a run time) and waits for it; a job that threw
// rethrows here.
template <class F>
auto on_blocking_pool(const Starter& s, F job) -> std::invoke_result_t<F> {
    if (s.runtime) return s.runtime->spawn_blocking(std::move(job)).get();
    return job();
}

std::filesystem::path finished_file(const std::filesystem::path& folder, std::string_view id) {
    return folder / (std::string(id) + std::string(speech::meeting::kFinishedSuffix));
}

}  // namespace

std::string_view origin_of(const state::RunningMeeting& running) { return running.microphone ? "mic" : "system"; }

void stop_and_save(const Starter& s, const std::optional<std::string>& id) {
    auto& ui = s.live_ui();
    // 1-2.
    stops_in_flight().fetch_add(1);
    auto taken = take_running(s, id);
    if (!taken) {
        stops_in_flight().fetch_sub(1);
        return;
    }
    // 3.
    const auto running = taken->meeting;
    const std::string origin(origin_of(*running));
    const std::uint64_t recorded_ms = running->clock->elapsed_ms(s.time().steady_now());
    // 4. The count goes down when the save has ended, or when its job is dropped unrun.
    std::shared_ptr<void> lower(nullptr, [](void*) { stops_in_flight().fetch_sub(1); });
    auto job = [state = s.state, running, keep = keep_stopped_for(s), lower]() mutable {
        auto done = speech::meeting::finish_on_disk(stopping(*running), state->meetings_pending_folder, keep);
        auto outcome = done ? finishing_ops()->prepare_upload_audio(*state, std::move(*done)) : SaveOutcome{};
        lower.reset();
        return outcome;
    };
    lower.reset();
    std::future<SaveOutcome> saving;
    if (s.runtime) {
        saving = s.runtime->spawn_blocking(std::move(job));
    } else {
        std::packaged_task<SaveOutcome()> now(std::move(job));
        saving = now.get_future();
        now();
    }
    // 5-7.
    if (s.tell_update_changed) s.tell_update_changed();
    ui.show_indicator({.phase = Phase::Working, .message = ui.text("meeting.saving")});
    const std::uint64_t seconds = recorded_ms / 1000;
    // 8-9.
    SaveOutcome outcome;
    try {
        outcome = saving.get();
    } catch (const std::exception& e) {
        core::base::log_error(kTarget, "meeting: stopping failed: {}", e.what());
    } catch (...) {
        core::base::log_error(kTarget, "meeting: stopping failed: {}", "the save ended without an answer");
    }
    if (!outcome.saved()) {
        // 10.
        ui.track("recording_failed",
                 platform::Json{{"origin", origin}, {"code", core::usage::error_code("meeting.saveFailed")}});
        ui.show_indicator({.phase = Phase::Error, .message = ui.text("meeting.saveFailed")});
        auto released = std::move(taken->claim);
    } else {
        // 11.
        ui.track("recording_completed", platform::Json{{"origin", origin}, {"duration_seconds", seconds}});
        auto after = [s, outcome = std::move(outcome), claim = std::move(taken->claim)]() mutable {
            upload_after_save(s, std::move(outcome), std::move(claim));
        };
        if (s.runtime)
            (void)s.runtime->spawn(std::move(after));
        else
            after();
    }
    // 12.
    ui.emit("pending-changed");
    ui.refresh_tray();
}

void upload_after_save(const Starter& s, SaveOutcome outcome, core::meeting::RecordingClaim claim) {
    auto ops = finishing_ops();
    auto& state = *s.state;
    if (outcome.kind == SaveOutcome::Kind::Split) {
        { auto released = std::move(claim); }
        ops->upload_pending(state, PassOrigin::AfterStop, nullptr);
        return;
    }
    if (outcome.kind != SaveOutcome::Kind::Ready) return;
    const std::string rest = outcome.record.client_recording_id + std::string(speech::meeting::kRestSuffix);
    const auto folder = speech::meeting::recording_folder(state.meetings_pending_folder, outcome.record);
    std::error_code ec;
    const bool rest_waits = is_saving(state, rest) || std::filesystem::exists(finished_file(folder, rest), ec);
    (void)ops->finish_recording(state, outcome.record, outcome.audio, std::move(claim), PassOrigin::AfterStop, nullptr);
    if (rest_waits) ops->upload_pending(state, PassOrigin::Background, nullptr);
}

bool save_running(const Starter& s, bool quitting) {
    try {
        return on_blocking_pool(s, [s, quitting] { return save_running_blocking(s, quitting, OnMainThread::No); });
    } catch (const std::exception& e) {
        core::base::log_error(kTarget, "meeting: saving failed: {}", e.what());
    } catch (...) {
        core::base::log_error(kTarget, "meeting: saving failed: {}", "the save ended without an answer");
    }
    return false;
}

std::expected<std::optional<ConsentReply>, core::service::ApiError> processing_consent(
    const core::service::ApiClient& api, std::string_view token, const core::meeting::PendingMeeting& record) {
    if (!record.start_click_language) {
        auto me = api.me(token);
        if (!me) return std::unexpected(me.error());
        return std::optional<ConsentReply>();
    }
    const auto client = record.workspace_id ? api.with_workspace(*record.workspace_id) : api.clone();
    auto consent = client.processing_consent(token);
    if (!consent) return std::unexpected(consent.error());
    return std::optional<ConsentReply>(ConsentReply{std::move(consent->second), consent->first});
}

void keep_resume_point(ResumePointKeeper& keeper) {
    if (!keeper.api) return;
    auto point = keeper.api->resume_point_for_client_id(keeper.client_recording_id);
    if (!point) return;
    std::lock_guard lk(keeper.mu);
    if (keeper.last_written == point) return;
    if (keeper.save) keeper.save(keeper.folder, keeper.client_recording_id, *point);
    keeper.last_written = std::move(point);
}

bool saved_file_exists(const std::vector<std::filesystem::path>& folders,
                       const std::vector<core::meeting::PendingMeeting>& records, std::string_view id) {
    for (const auto& folder : folders) {
        std::error_code ec;
        if (std::filesystem::exists(finished_file(folder, id), ec)) return true;
    }
    return std::ranges::any_of(records, [id](const auto& r) { return r.client_recording_id == id; });
}

bool saved_audio_longer_than(std::uint64_t plain_bytes, const std::filesystem::path& folder, std::string_view id) {
    auto scan = core::sealed_audio::scan_path(finished_file(folder, id));
    return scan && scan->plain_bytes > plain_bytes;
}

}  // namespace velto::app::meeting
