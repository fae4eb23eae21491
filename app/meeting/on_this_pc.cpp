/*
 * Turns one finished recording into a note by running its samples through the speech engine on
 * this PC and importing only the text. The walk checks the engine choice and the model,
 * transcribes piece by piece, then imports and marks the recording transcribed. Deletion by the
 * owner is looked at during the walk and again before the result is settled, and ends the finish
 * without an error. The free functions hold the decisions and the sample decoding around that
 * walk.
 */
#include "app/meeting/on_this_pc.h"

#include <algorithm>
#include <mutex>

#include "app/speech_model/speech_model.h"
#include "core/base/log.h"
#include "core/meeting/file_moves.h"
#include "core/meeting/lists.h"
#include "core/service/records.h"
#include "core/service/transcript_import.h"

namespace velto::app::meeting {
namespace fs = std::filesystem;
namespace cm = core::meeting;
namespace sm = speech::meeting;
using errors::MeetingError;

namespace {

constexpr std::size_t kWavHeader = 44;
constexpr std::uint64_t kSamplesPerSecond = 16'000;

// Hands the first language the engine names on to the pieces after it when the recording has
// none, so the whole meeting is heard in one language.
class FollowingLanguage final : public sm::PieceTranscriber {
public:
    explicit FollowingLanguage(sm::PieceTranscriber& inner) : inner_(inner) {}
    std::expected<sm::PieceText, sm::OnDeviceError> transcribe(std::vector<float> audio,
                                                               std::optional<std::string> language) override {
        if (!language) language = found_;
        auto piece = inner_.transcribe(std::move(audio), std::move(language));
        // The first usable name is kept for good, and a blank one counts as none. If three pieces
        // report " ", "de" and "en", the first two are asked without a language, the third with
        // "de", and "de" stays.
        if (piece && !found_ && piece->language && piece->language->find_first_not_of(" \t\r\n") != std::string::npos)
            found_ = piece->language;
        return piece;
    }

private:
    sm::PieceTranscriber& inner_;
    std::optional<std::string> found_;
};

// Holds references into the OnThisPc it was given, id_ included, so it must not outlive it.
// road.cx.state must not be null, as the constructor follows it.
class WalkHere {
public:
    explicit WalkHere(const OnThisPc& road)
        : r_(road), state_(*road.cx.state), ui_(road.cx.shown()), id_(road.meeting.client_recording_id) {}

    std::optional<MeetingError> run() {
        if (r_.notify) ui_.show_notice("meeting.writing");
        const auto model = pc_model();
        // Without a model this refuses for every engine choice, which is what makes *model valid
        // further down.
        if (auto refused = engine_refusal(engine_choice(), model.has_value()))
            return MeetingError::on_device(std::move(*refused));
        auto engine = transcriber();
        if (!engine) return MeetingError::on_device(sm::OnDeviceError::no_pc_model());
        FollowingLanguage following(*engine);
        const auto samples = wav_samples(*r_.wav);
        auto walked = sm::transcribe_pieces(samples, r_.meeting.language, following,
                                            [&] { return cm::deleted_while_uploading(id_); });
        if (!walked) {
            // A stop ends the finish quietly only when the deletion is confirmed here; otherwise
            // it goes back as a failure like any other.
            if (walked.error().kind() == sm::OnDeviceError::Kind::Stopped &&
                finish_if_deleted(r_.cx, r_.meeting, r_.folder, false))
                return std::nullopt;
            return MeetingError::on_device(std::move(walked.error()));
        }
        if (r_.meeting.language) walked->language = r_.meeting.language;
        // The length is in milliseconds; multiplying first keeps the part below a second, so
        // 24,000 samples give 1,500.
        const sm::ImportMeta meta{r_.meeting.title, id_, *model, samples.size() * 1000 / kSamplesPerSecond};
        const auto body = sm::import_body(meta, *walked);
        if (!body) return nothing_said();
        auto imported = core::service::import_transcript(r_.client, r_.token, *body);
        if (!imported) return MeetingError::api(std::move(imported.error()));
        return written(imported->recordingId);
    }

private:
    ondevice::OnDeviceEngine engine_choice() const {
        if (!state_.settings) return ondevice::OnDeviceEngine::Auto;
        std::lock_guard lk(state_.settings->lock);
        return ondevice::engine_setting(state_.settings->record);
    }

    // The version of the PC speech model, when one is usable.
    std::optional<std::uint64_t> pc_model() const {
        if (r_.cx.hooks.pc_model) return r_.cx.hooks.pc_model();
        return state_.model_source ? speech_model::model_present(*state_.model_source) : std::nullopt;
    }

    std::shared_ptr<sm::PieceTranscriber> transcriber() const {
        if (r_.cx.hooks.transcriber) return r_.cx.hooks.transcriber;
        if (!state_.speech) return nullptr;
        // The transcriber keeps the engine it borrows for the walk.
        auto held = std::make_shared<std::pair<std::shared_ptr<speech::engine::LocalSpeech>, sm::EngineTranscriber>>(
            state_.speech, sm::EngineTranscriber(*state_.speech));
        // Points at the second member but shares ownership of the whole pair, so the engine lives
        // as long as the returned transcriber. The pair destroys its members in reverse order, the
        // transcriber before the engine it refers to.
        return std::shared_ptr<sm::PieceTranscriber>(held, &held->second);
    }

    std::optional<MeetingError> written(const std::string& note) {
        // The flag is true because the import has already gone through by now; the other calls
        // pass false, with nothing imported.
        if (finish_if_deleted(r_.cx, r_.meeting, r_.folder, true)) return std::nullopt;
        core::base::log_info(kTarget, "meeting {}: written on this PC, its text is note {}; the audio stays in {}/",
                             id_, note, cm::kTranscribedFolder);
        watch_new_note(r_.cx, r_.meeting, note);
        mark_transcribed(state_, r_.folder, r_.meeting, r_.audio, r_.cx.sealing());
        cm::clear_upload_problem();
        cm::keep_upload_note(r_.meeting.owner_sub, note);
        ui_.show_notice("meeting.uploaded");
        ui_.tell_recordings_changed();
        ui_.emit("pending-changed");
        ui_.refresh_tray();
        return std::nullopt;
    }

    // Silence is an end, not a failure: the recording is marked transcribed like an imported one,
    // but no note is kept and a noted upload problem is not cleared.
    std::optional<MeetingError> nothing_said() {
        if (finish_if_deleted(r_.cx, r_.meeting, r_.folder, false)) return std::nullopt;
        core::base::log_info(kTarget, "meeting {}: nothing was said in it; no note, the audio stays in {}/", id_,
                             cm::kTranscribedFolder);
        mark_transcribed(state_, r_.folder, r_.meeting, r_.audio, r_.cx.sealing());
        if (r_.notify) ui_.show_notice("meeting.nothingSaid");
        ui_.emit("pending-changed");
        ui_.refresh_tray();
        return std::nullopt;
    }

    const OnThisPc& r_;
    state::AppState& state_;
    MeetingUi& ui_;
    const std::string& id_;
};

}  // namespace

bool plan_keeps_it_here(const core::service::ApiClient& client, std::string_view token) {
    using namespace core::service;
    const auto me = client.me(token);
    // The gate is looked for first, so the usage is requested only for accounts that have it. A
    // failed request gives false; only usage that was read and lacks the entitlement gives true.
    if (!me || std::ranges::find(me->capabilities, kPlanGateCapability) == me->capabilities.end()) return false;
    const auto usage = plan_usage(client, token);
    return usage &&
           std::ranges::find(usage->entitlements, kServerTranscriptionEntitlement) == usage->entitlements.end();
}

// The Model choice is refused even when the PC model is there. A missing PC model is reported as
// no_pc_model for Pc but as needs_model for Auto.
std::optional<sm::OnDeviceError> engine_refusal(ondevice::OnDeviceEngine engine, bool pc_model) {
    using E = ondevice::OnDeviceEngine;
    switch (engine) {
        case E::Model: return sm::OnDeviceError::needs_model();
        case E::Pc: return pc_model ? std::nullopt : std::optional(sm::OnDeviceError::no_pc_model());
        case E::Auto: return pc_model ? std::nullopt : std::optional(sm::OnDeviceError::needs_model());
    }
    return sm::OnDeviceError::needs_model();
}

std::vector<std::int16_t> wav_samples(std::string_view wav) {
    if (wav.size() < kWavHeader) return {};
    const std::string_view pcm = wav.substr(kWavHeader);
    // Whole samples only: an odd last byte is dropped, so an image of 47 bytes gives one sample.
    std::vector<std::int16_t> out(pcm.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The step through unsigned char keeps a byte of 0x80 or above from being sign-extended
        // into the other half. The bytes FE FF give 0xFFFE, which is -2.
        const auto lo = static_cast<unsigned char>(pcm[2 * i]);
        const auto hi = static_cast<unsigned char>(pcm[2 * i + 1]);
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    return out;
}

bool counts_in_backoff(const MeetingError& error) {
    const auto* d = error.on_device_error();
    // Failures that did not come from the on-device road, such as a failed import, count.
    if (!d) return true;
    return d->kind() != sm::OnDeviceError::Kind::NeedsModel && d->kind() != sm::OnDeviceError::Kind::NoPcModel;
}

std::optional<MeetingError> finish_on_this_pc(const OnThisPc& road) { return WalkHere(road).run(); }

}  // namespace velto::app::meeting
