#include "app/meeting/finish_recording.h"

#include <algorithm>

#include "app/meeting/control.h"
#include "app/meeting/on_this_pc.h"
#include "app/meeting/saving.h"
#include "app/meeting/start.h"
#include "app/meeting/stop.h"
#include "app/meeting/upload_outcome.h"
#include "core/base/log.h"
#include "core/meeting/file_moves.h"
#include "core/meeting/lists.h"
#include "core/meeting/removals.h"
#include "core/meeting/resume_point.h"
#include "core/meeting/titles.h"
#include "core/sealed_audio/repair.h"
#include "core/sealed_audio/sealed_audio.h"

namespace velto::app::meeting {
namespace fs = std::filesystem;
namespace cm = core::meeting;
namespace sa = core::sealed_audio;
using core::service::ApiError;
using errors::MeetingError;
using Phase = ui::IndicatorState::Phase;

namespace {

constexpr std::string_view kPendingChanged = "pending-changed";

// The recording's folder: the audio file's, else its owner's, else the recordings root.
fs::path folder_of(const state::AppState& state, const cm::PendingMeeting& meeting, const AudioSource& audio) {
    if (const auto* path = std::get_if<fs::path>(&audio)) return path->parent_path();
    return speech::meeting::recording_folder(state.meetings_pending_folder, meeting);
}

void show_error(MeetingUi& ui, std::string_view key) {
    ui.show_indicator({.phase = Phase::Error, .message = ui.text(key)});
}

void tell_pending_changed(MeetingUi& ui) {
    ui.emit(kPendingChanged);
    ui.refresh_tray();
}

// The progress of an upload on disk, written to "<id>.resume" as it changes.
class ResumeObserver final : public core::service::UploadObserver {
public:
    ResumeObserver(const core::service::ApiClient& api, std::string id, fs::path folder) {
        keeper_.api = &api;
        keeper_.client_recording_id = std::move(id);
        keeper_.folder = std::move(folder);
        keeper_.save = [](const fs::path& f, std::string_view i, const core::service::ResumePoint& p) {
            cm::save_resume_point(f, i, p);
        };
    }
    void notify() override { keep_resume_point(keeper_); }

private:
    ResumePointKeeper keeper_;
};

// One finish, its working values in one place.
class Finish {
public:
    Finish(const FinishContext& cx, cm::PendingMeeting meeting, PassOrigin origin, cm::RetryConfirmation* retry,
           cm::RecordingClaim claim, const AudioSource& audio)
        : cx_(cx),
          state_(*cx.state),
          ui_(cx.shown()),
          meeting_(std::move(meeting)),
          id_(meeting_.client_recording_id),
          origin_(origin),
          retry_(retry),
          claim_(std::move(claim)),
          audio_(audio),
          on_disk_(std::holds_alternative<fs::path>(audio)),
          notify_(origin != PassOrigin::Background),
          folder_(folder_of(state_, meeting_, audio)) {}

    bool run() {
        if (on_disk_ && !take_lock()) return true;
        if (!owner_signed_in()) return true;
        if (origin_ == PassOrigin::Background && !consent_read_ahead()) return true;
        if (cm::deleted_while_uploading(id_)) {
            (void)finish_if_deleted(cx_, meeting_, folder_, false);
            return true;
        }
        auto read = read_audio(audio_, meeting_, cx_.sealing());
        if (!read) {
            audio_failed(read.error());
            return true;
        }
        wav_ = std::move(read->first);
        whole_ = read->second;
        if (cm::too_short_to_send(id_, wav_->size())) {
            too_short();
            return true;
        }
        if (notify_) ui_.show_notice("meeting.uploading");
        auto outcome = consent_and_upload();
        if (ended_) return true;
        if (!outcome && on_disk_) keep_wait(outcome.error());
        settle(std::move(outcome));
        return !stop_;
    }

private:
    // The retry wait after a failure that is not final. On this PC every failure counts, whether or
    // not anything reached the service, except a missing model.
    void keep_wait(const MeetingError& error) {
        const auto now = wall_ms(cx_.time());
        std::optional<cm::Backoff> backoff;
        if (const auto* api = error.api_error()) {
            if (api->is_permanent()) return;
            backoff = next_backoff(meeting_.backoff, origin_, *api, attempted_, now);
        } else {
            backoff = next_backoff(meeting_.backoff, origin_, counts_in_backoff(error), std::nullopt, now);
        }
        meeting_ = keep_backoff(std::move(meeting_), folder_, backoff);
    }

    // False when the finish ends here (another velto uploads it).
    bool take_lock() {
        using Kind = speech::meeting::LockOutcome::Kind;
        const auto take = [&] {
            return cx_.hooks.take_lock ? cx_.hooks.take_lock(folder_, id_, ".lock")
                                       : speech::meeting::take_lock_file(folder_, id_, ".lock");
        };
        auto got = take();
        if (got.kind == Kind::Denied) {
            (void)cx_.time().sleep_for(kLockRetry);
            got = take();
            if (got.kind == Kind::Denied)
                core::base::log_warn(kTarget, "meeting {}: the folder refuses the upload lock file; going on without",
                                     id_);
        }
        if (got.kind == Kind::HeldElsewhere) {
            core::base::log_info(kTarget,
                                 "meeting {}: another velto of this Windows account is uploading it; left to "
                                 "that one",
                                 id_);
            return false;
        }
        lock_ = std::move(got.lock);
        return true;
    }

    bool owner_signed_in() {
        if (meeting_.owner_sub) {
            if (auto token = state_.session->token_for_user(*meeting_.owner_sub)) {
                token_ = std::move(*token);
                return true;
            }
        }
        core::base::log_info(kTarget, "meeting {}: its owner is not signed in; kept for them", id_);
        if (const auto* held = std::get_if<WavAudio>(&audio_))
            (void)write_into_folder(state_, folder_, meeting_, *held, cx_.sealing());
        else
            cm::ensure_record(folder_, meeting_);
        if (notify_) {
            const bool gone = meeting_.owner_sub && state_.gone && state_.gone->is_gone(*meeting_.owner_sub);
            ui_.show_notice(gone ? "meeting.accountDeleted" : "meeting.keptForOwner");
        }
        tell_pending_changed(ui_);
        return false;
    }

    // False when the finish ended (the outcome was settled).
    bool consent_read_ahead() {
        auto read = processing_consent(*state_.api, token_, meeting_);
        if (!read) {
            settle(std::unexpected(MeetingError::api(read.error())));
            return false;
        }
        if (cm::consent_blocks(cm::start_click(meeting_), *read, wall_ms(cx_.time()))) {
            settle(std::unexpected(MeetingError::api(ApiError::consent_required())));
            return false;
        }
        reply_ = std::move(*read);
        return true;
    }

    void audio_failed(const ReadFailure& failure) {
        using Kind = ReadFailure::Kind;
        switch (failure.kind) {
            case Kind::SealingBroken:
                core::base::log_warn(kTarget,
                                     "meeting {}: does not open, and sealing does not work on this Windows account "
                                     "right now ({}); kept for a later try",
                                     id_, failure.text);
                if (notify_) show_error(ui_, "meeting.failed");
                break;
            case Kind::NotOpenHere: {
                core::base::log_error(kTarget,
                                      "meeting {}: its audio does not open on this Windows account ({}); kept "
                                      "in {}/",
                                      id_, failure.text, cm::kCantOpenFolder);
                (void)cm::move_to_outcome(folder_, id_, cm::kCantOpenFolder);
                cm::cant_open_notice_owed().store(true);
                if (cm::cant_open_notice_owed().exchange(false)) ui_.notify_key("meeting.cantOpen");
                if (notify_) show_error(ui_, "meeting.cantOpen");
                break;
            }
            case Kind::NotRead:
                core::base::log_error(kTarget, "meeting {}: could not read the recording: {}", id_, failure.text);
                if (notify_) show_error(ui_, "meeting.failed");
                break;
        }
        ui_.emit(kPendingChanged);
    }

    void too_short() {
        core::base::log_warn(kTarget, "meeting {}: only {} bytes of audio; not a meeting, not uploaded, kept in {}/",
                             id_, wav_->size(), cm::kTooShortFolder);
        mark_too_short(state_, folder_, meeting_, audio_, cx_.sealing());
        if (cx_.hooks.open_take_note) cx_.hooks.open_take_note(id_);
        if (notify_) ui_.show_notice("meeting.tooShort");
        ui_.emit(kPendingChanged);
    }

    UploadResult consent_and_upload() {
        const auto taken =
            cm::retry_confirmation(origin_ == PassOrigin::Retry ? cm::ConfirmOrigin::Retry : cm::ConfirmOrigin::Other,
                                   retry_, meeting_.owner_sub);
        const auto click = cm::start_click(meeting_);
        if (cm::consent_state_needed(taken, click) && !reply_) {
            const auto client = state_.api->with_workspace_opt(meeting_.workspace_id);
            auto read = client.processing_consent(token_);
            if (!read) return std::unexpected(MeetingError::api(read.error()));
            reply_ = cm::ConsentReply{std::move(read->second), read->first};
        }
        const auto adjusted =
            click ? std::optional(cm::adjust_start_click(*click, reply_, wall_ms(cx_.time()))) : std::nullopt;
        const auto confirmation = cm::consent_confirmation(taken, adjusted, reply_);
        if (cm::deleted_while_uploading(id_)) {
            (void)finish_if_deleted(cx_, meeting_, folder_, false);
            ended_ = true;
            return std::unexpected(MeetingError::api(ApiError::consent_required()));
        }
        using Kind = cm::ConsentConfirmation::Kind;
        if (confirmation.kind == Kind::Refused) return std::unexpected(MeetingError::api(ApiError::consent_required()));
        if (confirmation.kind == Kind::Ended) {
            core::base::log_warn(
                kTarget, "meeting {}: processing consent is no longer active; the Agree's uploads end here", id_);
            stop_ = true;
            return std::unexpected(MeetingError::api(ApiError::consent_required()));
        }
        const auto client = state_.api->with_workspace_opt(meeting_.workspace_id);
        if (local_switch() && plan_keeps_it_here(client, token_)) {
            attempted_ = true;
            auto failed = finish_on_this_pc({cx_, meeting_, audio_, folder_, client, token_, wav_, notify_});
            if (!failed) {
                ended_ = true;
                return std::unexpected(MeetingError::api(ApiError::consent_required()));
            }
            return std::unexpected(std::move(*failed));
        }
        auto sent = upload(client, confirmation);
        if (!sent) return std::unexpected(MeetingError::api(std::move(sent.error())));
        return std::move(*sent);
    }

    bool local_switch() const {
        return cx_.hooks.local_switch ? cx_.hooks.local_switch() : speech::meeting::env_forces_local();
    }

    std::expected<std::string, ApiError> upload(const core::service::ApiClient& client,
                                                const cm::ConsentConfirmation& confirmation) {
        const auto& api = *state_.api;
        if (on_disk_)
            if (auto point = cm::load_resume_point(folder_, id_)) client.remember_resume_point(std::move(*point));
        auto request = upload_request(meeting_, wav_, confirmation);
        attempted_ = true;
        std::expected<core::service::UploadedRecording, ApiError> sent;
        if (on_disk_) {
            const auto scoped = request.workspaceId ? api.with_workspace(*request.workspaceId) : api.clone();
            ResumeObserver observer(scoped, id_, folder_);
            sent = scoped.upload_recording(token_, request, observer);
            cm::save_resume_point(folder_, id_, api.resume_point_for_client_id(id_));
        } else {
            sent = api.upload_recording_for_workspace(token_, request);
        }
        if (!sent) return std::unexpected(std::move(sent.error()));
        watch_new_note(cx_, meeting_, sent->recordingId);
        return sent->recordingId;
    }

    void settle(UploadResult outcome) {
        TryOutcome done{meeting_, audio_, folder_, token_, std::move(outcome), notify_, whole_};
        if (cx_.hooks.settle)
            cx_.hooks.settle(cx_, std::move(done));
        else
            settle_here(cx_, std::move(done));
    }

    const FinishContext& cx_;
    state::AppState& state_;
    MeetingUi& ui_;
    cm::PendingMeeting meeting_;
    std::string id_;
    PassOrigin origin_;
    cm::RetryConfirmation* retry_;
    cm::RecordingClaim claim_;
    const AudioSource& audio_;
    bool on_disk_;
    bool notify_;
    fs::path folder_;
    std::optional<platform::FileLock> lock_;
    std::string token_;
    std::optional<cm::ConsentReply> reply_;
    WavAudio wav_;
    bool whole_ = true;
    bool attempted_ = false;
    bool stop_ = false;
    bool ended_ = false;  // the finish ended on its own road: nothing to settle
};

}  // namespace

std::uint64_t wall_ms(const core::base::Clock& clock) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool finish_recording(const FinishContext& cx, cm::PendingMeeting meeting, PassOrigin origin,
                      cm::RetryConfirmation* retry, cm::RecordingClaim claim, const AudioSource& audio) {
    return Finish(cx, std::move(meeting), origin, retry, std::move(claim), audio).run();
}

std::expected<std::pair<WavAudio, bool>, ReadFailure> read_audio(const AudioSource& audio,
                                                                 const cm::PendingMeeting& meeting,
                                                                 const platform::Sealer& sealer) {
    if (const auto* held = std::get_if<WavAudio>(&audio)) return std::pair{*held, true};
    const auto label = sa::meeting_audio_tag(meeting.owner_sub.value_or(""));
    auto read = sa::read_wav(std::get<fs::path>(audio), sealer, label);
    using Kind = ReadFailure::Kind;
    if (!read) {
        if (read.error().kind != sa::AudioError::Kind::Other)
            return std::unexpected(ReadFailure{Kind::NotRead, read.error().text});
        const bool works = sa::sealing_works(sealer, label);
        return std::unexpected(ReadFailure{works ? Kind::NotOpenHere : Kind::SealingBroken, read.error().text});
    }
    if (read->failed_records > 0 && !sa::sealing_works(sealer, label))
        return std::unexpected(ReadFailure{Kind::SealingBroken, "records of it did not open"});
    return std::pair{std::make_shared<const std::string>(std::move(read->image)), read->failed_records == 0};
}

core::service::RecordingUpload upload_request(const cm::PendingMeeting& meeting, WavAudio wav,
                                              const cm::ConsentConfirmation& confirmation) {
    core::service::RecordingUpload u;
    u.consent = confirmation.confirm;
    u.audio = core::service::AudioSource::from_shared(std::move(wav));
    u.contentType = "audio/wav";
    u.title = cm::display_title(meeting.title);
    u.language = meeting.language;
    u.clientRecordingId = meeting.client_recording_id;
    u.recordedAt = cm::start_time_text(meeting);
    u.workspaceId = meeting.workspace_id;
    u.titleFromFileName = cm::is_generated_title(meeting.title);
    // A title made from the start time goes as a mark, as the note made at the start sends it, so
    // the account names the note the same way whichever road it came by.
    u.titleGenerated = cm::is_generated_title(meeting.title);
    return u;
}

std::optional<cm::Backoff> next_backoff(const std::optional<cm::Backoff>& stored, PassOrigin origin,
                                        const ApiError& error, bool attempted, std::uint64_t now_ms) {
    using Kind = ApiError::Kind;
    const bool counts = attempted && error.kind != Kind::Unauthorized && error.kind != Kind::ConsentRequired;
    return next_backoff(stored, origin, counts, error.kind == Kind::RateLimited ? error.retry_after_s : std::nullopt,
                        now_ms);
}

std::optional<cm::Backoff> next_backoff(const std::optional<cm::Backoff>& stored, PassOrigin origin, bool counts,
                                        std::optional<std::uint64_t> retry_after_s, std::uint64_t now_ms) {
    const bool background = origin == PassOrigin::Background;
    std::optional<cm::Backoff> out;
    if (counts) {
        std::uint32_t failures = 1;
        if (background && stored) failures = stored->failures == UINT32_MAX ? UINT32_MAX : stored->failures + 1;
        const std::uint64_t wait = kBackoffMs[std::min<std::uint32_t>(failures, 4) - 1];
        out = cm::Backoff{failures, now_ms + wait};
    } else if (background) {
        out = stored;
    }
    if (retry_after_s) {
        const std::uint64_t until = now_ms + std::min(*retry_after_s, kRetryAfterCapS) * 1000;
        if (out)
            out->not_before_ms = std::max(out->not_before_ms, until);
        else
            out = cm::Backoff{1, until};
    }
    return out;
}

cm::PendingMeeting keep_backoff(cm::PendingMeeting meeting, const fs::path& folder,
                                const std::optional<cm::Backoff>& backoff) {
    if (meeting.backoff == backoff) return meeting;
    meeting.backoff = backoff;
    if (backoff)
        core::base::log_info(kTarget, "meeting {}: failed {} time(s) in a row; the next background try waits",
                             meeting.client_recording_id, backoff->failures);
    if (auto written = cm::write_record(meeting, folder); !written)
        core::base::log_warn(kTarget, "meeting {}: could not keep its retry wait: {}", meeting.client_recording_id,
                             written.error().message());
    return meeting;
}

bool finish_if_deleted(const FinishContext& cx, const cm::PendingMeeting& meeting, const fs::path& folder,
                       bool uploaded) {
    const auto& id = meeting.client_recording_id;
    if (!cm::deleted_while_uploading(id)) return false;
    cm::forget_deleted_while_uploading(id);
    auto& state = *cx.state;
    if (cx.hooks.remove_recording)
        cx.hooks.remove_recording(folder, id);
    else
        cm::remove_recording(folder, id);
    cm::remove_side_files(folder, id);
    (void)drop_saving(state, id);
    state.api->forget_resume_point(id);
    core::base::log_info(kTarget, "meeting {} deleted by its owner, now that its try is over", id);
    auto& ui = cx.shown();
    if (uploaded) ui.notify_key("meeting.deletedButUploaded");
    tell_pending_changed(ui);
    return true;
}

void watch_new_note(const FinishContext& cx, const cm::PendingMeeting& meeting, const std::string& recording_id) {
    if (cx.hooks.watch_note)
        cx.hooks.watch_note(meeting, recording_id);
    else
        core::base::log_debug(kTarget, "meeting {}: note {} is not watched for alerts in this build",
                              meeting.client_recording_id, recording_id);
}

void settle_here(const FinishContext& cx, TryOutcome done) {
    if (finish_if_deleted(cx, done.record, done.folder, done.outcome.has_value())) return;
    Starter s;
    // The state outlives the finish that hands it over; the starter only borrows it.
    s.state = std::shared_ptr<state::AppState>(std::shared_ptr<state::AppState>(), cx.state);
    s.live = cx.ui;
    s.ui = cx.take;
    s.clock = cx.clock;
    s.sealer = cx.sealer;
    s.runtime = cx.runtime;
    settle_outcome(s, done.record, done.audio, done.token, done.outcome, done.report, done.records_whole);
}

}  // namespace velto::app::meeting
