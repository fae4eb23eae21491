#include "app/meeting/start.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/dictation/mic_error_key.h"
#include "app/state/shell_life.h"
#include "core/base/log.h"
#include "core/meeting/claims.h"
#include "core/meeting/language.h"
#include "core/meeting/titles.h"
#include "core/settings/settings_file.h"
#include "core/store/file_ops.h"
#include "core/usage/event.h"
#include "platform/json_limits.h"
#include "speech/meeting/writer.h"

namespace velto::app::meeting {
namespace {

using Kind = MeetingStartError::Kind;
using speech::capture::CaptureError;
using speech::capture::CaptureSource;
namespace fs = std::filesystem;

// Runs fn on the blocking pool and waits; a job that throws gives `fallback`.
template <class T, class F>
T on_blocking(const Starter& s, F fn, T fallback) {
    if (!s.runtime) {
        try {
            return fn();
        } catch (...) {
            return fallback;
        }
    }
    auto job = s.runtime->spawn_blocking(std::move(fn));
    try {
        return job.get();
    } catch (...) {
        return fallback;
    }
}

std::uint64_t wall_ms(core::base::Clock& clock) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch()).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Whether the permissions answer lets the person add notes: {"permissions": [...]}, or the same
// object as the only element of an array. None when the answer does not read.
std::optional<bool> may_add_notes(std::string_view body) {
    if (!platform::json_nesting_within(body)) return std::nullopt;
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_array() && json.size() == 1) json = json[0];
    if (!json.is_object()) return std::nullopt;
    const auto list = json.find("permissions");
    if (list == json.end() || !list->is_array()) return std::nullopt;
    for (const auto& p : *list) {
        if (!p.is_string()) return std::nullopt;
        if (p.get<std::string>() == "notes.create") return true;
    }
    return false;
}

// The role check: false only when the service says this role may not add notes.
bool role_allows(const Starter& s, const std::string& token, const std::optional<std::string>& workspace_id) {
    const auto client = workspace_id ? s.state->api->with_workspace(*workspace_id) : s.state->api->clone();
    auto request = client.request("GET", client.url("/v1/me/permissions"), token);
    request.timeout(std::chrono::duration_cast<std::chrono::milliseconds>(kServiceLimit));
    const auto reply = client.send(request);
    if (!reply || reply->status < 200 || reply->status > 299) return true;
    const auto allowed = may_add_notes(reply->body);
    return !allowed || *allowed;
}

// The account's transcription languages, none when they were not read in time.
std::optional<std::vector<std::string>> account_languages(const Starter& s, const std::string& token) {
    const auto& client = *s.state->api;
    auto request = client.request("GET", client.url("/v1/me/preferences"), token);
    request.timeout(std::chrono::duration_cast<std::chrono::milliseconds>(kServiceLimit));
    const auto began = std::chrono::steady_clock::now();
    const auto reply = client.send(request);
    // The transfer library keeps time with a coarser clock than ours on Windows: a request it ended
    // at the limit can measure a few milliseconds short of it here.
    const bool late = std::chrono::steady_clock::now() - began >= kServiceLimit - std::chrono::milliseconds(50);
    std::string failure;
    if (!reply) {
        failure = reply.error().display();
    } else if (reply->status < 200 || reply->status > 299) {
        failure = core::service::ApiError::http_status(reply->status).display();
    } else {
        const auto json = platform::json_nesting_within(reply->body)
                              ? nlohmann::json::parse(reply->body, nullptr, false)
                              : nlohmann::json(nlohmann::json::value_t::discarded);
        if (json.is_object()) {
            const auto list = json.find("transcriptionLanguages");
            if (list == json.end() || list->is_null()) return std::vector<std::string>{};
            if (list->is_array()) {
                std::vector<std::string> codes;
                for (const auto& c : *list)
                    if (c.is_string()) codes.push_back(c.get<std::string>());
                return codes;
            }
        }
        failure = "the answer does not read as preferences";
    }
    if (late)
        core::base::log_info(kTarget, "meeting: the account's languages did not answer in time");
    else
        core::base::log_info(kTarget, "meeting: the account's languages were not read: {}", failure);
    return std::nullopt;
}

void remove_started_files(const fs::path& folder, const std::string& id) {
    for (const auto* suffix : {".partial.velto-audio", ".velto-audio", ".json"})
        (void)core::store::real_file_ops().remove(folder / (id + suffix));
}

// Clears the starting flag on every way out of begin.
struct StartingGuard {
    std::atomic<bool>& flag;
    ~StartingGuard() { flag.store(false); }
};

}  // namespace

MeetingStartError MeetingStartError::capture(CaptureError error) {
    MeetingStartError e(Kind::Capture);
    e.text_ = error.display();
    e.capture_ = std::move(error);
    return e;
}

MeetingStartError MeetingStartError::api(const core::service::ApiError& error) {
    MeetingStartError e(Kind::Api);
    e.text_ = error.display();
    return e;
}

MeetingStartError MeetingStartError::failed(std::string text) {
    MeetingStartError e(Kind::Api);
    e.text_ = std::move(text);
    return e;
}

MeetingStartError MeetingStartError::on_device(speech::meeting::OnDeviceError error) {
    MeetingStartError e(Kind::OnDevice);
    e.on_device_ = std::move(error);
    return e;
}

std::string MeetingStartError::display() const {
    switch (kind_) {
        case Kind::AlreadyRecording: return "already recording";
        case Kind::StartUnderWay: return "a start is already under way";
        case Kind::NotSignedIn: return "not signed in";
        case Kind::Updating: return "velto is updating";
        case Kind::Closing: return "velto is closing";
        case Kind::DiskFull: return "the disk is nearly full";
        case Kind::MicBlocked: return "Windows keeps the microphone from velto";
        case Kind::OtherAccountRecording: return "another account's meeting is being recorded";
        case Kind::Capture:
        case Kind::Api: return text_;
        case Kind::RoleRefused: return "the role in this workspace may not add notes";
        case Kind::OnDevice:
            return fmt::format("waits for its text on this PC: {}", on_device_ ? on_device_->text() : std::string());
    }
    return {};
}

std::optional<std::string_view> MeetingStartError::key() const {
    switch (kind_) {
        case Kind::AlreadyRecording:
        case Kind::StartUnderWay: return std::nullopt;
        case Kind::NotSignedIn: return "error.signInFirst";
        case Kind::Updating: return "meeting.updating";
        case Kind::Closing: return "meeting.closing";
        case Kind::DiskFull: return "meeting.diskFull";
        case Kind::MicBlocked: return "meeting.startMicBlocked";
        case Kind::OtherAccountRecording: return "meeting.otherAccountRecording";
        case Kind::Capture:
            if (capture_->kind() == CaptureError::Kind::NoDevice && capture_->source() == CaptureSource::Microphone)
                return "meeting.noMicrophone";
            return dictation::mic_error_key(*capture_);
        case Kind::Api: return "meeting.startFailed";
        case Kind::RoleRefused: return "meeting.roleRefusedStart";
        case Kind::OnDevice:
            switch (on_device_->kind()) {
                case speech::meeting::OnDeviceError::Kind::NeedsModel: return "meeting.needsModel";
                case speech::meeting::OnDeviceError::Kind::NoPcModel: return "error.speechModel";
                default: return "error.speechEngine";
            }
    }
    return std::nullopt;
}

std::optional<std::string_view> MeetingStartError::usage_code() const {
    const auto k = key();
    if (!k) return std::nullopt;
    return core::usage::error_code(*k);
}

PrivacyReading privacy_reading(platform::MicrophonePrivacy privacy) {
    switch (privacy) {
        case platform::MicrophonePrivacy::Allowed: return PrivacyReading::Allowed;
        case platform::MicrophonePrivacy::Denied: return PrivacyReading::Blocked;
        case platform::MicrophonePrivacy::Unknown: return PrivacyReading::Undecided;
    }
    return PrivacyReading::Undecided;
}

DiskLevel disk_space_level(const fs::path& folder,
                           const std::function<std::optional<std::uint64_t>(const fs::path&)>& free_bytes) {
    fs::path at = folder;
    for (;;) {
        std::error_code ec;
        if (fs::symlink_status(at, ec).type() == fs::file_type::directory) break;
        if (at.empty() || !at.has_parent_path() || at.parent_path() == at) return DiskLevel::Enough;
        at = at.parent_path();
    }
    const auto free = free_bytes(at);
    if (!free) return DiskLevel::Enough;
    if (*free < kNearlyFullBytes) return DiskLevel::NearlyFull;
    if (*free < kLowBytes) return DiskLevel::Low;
    return DiskLevel::Enough;
}

std::expected<OpenedCaptures, CaptureError> open_captures(
    const std::shared_ptr<speech::capture::MicrophoneChoice>& mics,
    std::shared_ptr<speech::meeting::PausableMeetingClock> clock, bool mic_only) {
    mics->refresh_picked_device();
    auto mic = speech::capture::Capture::open(mics, CaptureSource::Microphone, clock);
    OpenedCaptures opened;
    if (!mic_only) {
        auto sound = speech::capture::Capture::open(mics, CaptureSource::SystemAudio, clock);
        if (sound)
            opened.system_sound = std::move(*sound);
        else
            core::base::log_warn(kTarget, "system audio not recorded: {}", sound.error().display());
    }
    if (!mic) return std::unexpected(mic.error());
    opened.microphone = std::move(*mic);
    return opened;
}

std::expected<StartedMeeting, MeetingStartError> begin(const Starter& s, std::optional<std::string> click_language,
                                                       std::optional<std::string> workspace_id) {
    auto& st = *s.state;
    auto& clock = s.time();
    // 1. The click's moment and how far this PC's clock runs ahead of the service's.
    const std::uint64_t click_at = wall_ms(clock);
    const auto clock_ahead = st.api ? st.api->clock_offset_ms() : std::nullopt;
    // 2-3. Whose meeting.
    const auto person = st.session->signed_in_user();
    if (!person) return std::unexpected(Kind::NotSignedIn);
    st.meeting_starts.last_owner.with([&](auto& owner) { owner = person->id; });
    // 4-6. Quitting, another start, an update.
    if (state::quitting().load()) return std::unexpected(Kind::Closing);
    bool expected = false;
    if (!st.meeting_starts.starting.compare_exchange_strong(expected, true))
        return std::unexpected(Kind::StartUnderWay);
    StartingGuard guard{st.meeting_starts.starting};
    if (st.update_installing.load()) return std::unexpected(Kind::Updating);
    // 7. A meeting already recording.
    if (auto running = st.meeting.copy())
        return std::unexpected(running->record.owner_sub == person->id ? Kind::AlreadyRecording
                                                                       : Kind::OtherAccountRecording);
    // 8. The role in the workspace (a failed check lets the start go on).
    if (auto token = st.session->token_for_user(person->id); token && !role_allows(s, *token, workspace_id)) {
        core::base::log_info(kTarget, "meeting: this role may not add notes in the workspace; not started");
        return std::unexpected(Kind::RoleRefused);
    }
    // 9-10. The disk.
    const fs::path folder = st.meetings_pending_folder / core::meeting::owner_folder_name(person->id);
    const auto free_bytes = s.free_bytes;
    const auto level = on_blocking<DiskLevel>(
        s, [folder, free_bytes] { return disk_space_level(folder, free_bytes); }, DiskLevel::Enough);
    if (level == DiskLevel::NearlyFull) {
        core::base::log_warn(kTarget, "meeting: the disk is nearly full; not started");
        return std::unexpected(Kind::DiskFull);
    }
    const bool disk_low = level == DiskLevel::Low;
    // 11-13. The microphone privacy settings, with the second press.
    st.meeting_starts.started_over_blocked.store(false);
    const auto privacy = s.privacy;
    const auto reading = on_blocking<PrivacyReading>(
        s, [privacy] { return privacy_reading(privacy()); }, PrivacyReading::Undecided);
    const bool refused = st.meeting_starts.privacy_refusal.with([&](auto& last) {
        const auto now = clock.steady_now();
        if (reading != PrivacyReading::Blocked) {
            last.reset();
            return false;
        }
        const auto before = std::exchange(last, std::nullopt);
        if (before && (now <= *before || now - *before <= kSecondPress)) {
            core::base::log_warn(kTarget,
                                 "meeting: Windows' privacy settings say blocked; started anyway on the person's "
                                 "second press");
            st.meeting_starts.started_over_blocked.store(true);
            return false;
        }
        last = now;
        core::base::log_warn(kTarget,
                             "meeting: Windows' privacy settings keep the microphone from velto; not started (a "
                             "second press within 30 s starts anyway)");
        return true;
    });
    if (refused) return std::unexpected(Kind::MicBlocked);
    // 14-15. The clock and the captures.
    auto meeting_clock = std::make_shared<speech::meeting::PausableMeetingClock>(clock.steady_now());
    bool mic_only = false;
    {
        std::lock_guard lk(st.settings->lock);
        mic_only = st.settings->record.meetingMicOnly;
    }
    const auto mics = s.mics;
    using Opened = std::expected<OpenedCaptures, CaptureError>;
    auto opened = on_blocking<Opened>(
        s, [mics, meeting_clock, mic_only] { return open_captures(mics, meeting_clock, mic_only); },
        std::unexpected(CaptureError::device("the capture job failed")));
    if (!opened) return std::unexpected(MeetingStartError::capture(opened.error()));
    // 16. The id.
    const std::string id = fmt::format("windows-{}", wall_ms(clock));
    // 17. The meeting language: the account's first usable one, kept for the person.
    std::optional<std::string> kept;
    bool kept_for_person = false;
    {
        std::lock_guard lk(st.settings->lock);
        kept_for_person = st.settings->record.meetingLanguageFor == person->id;
        if (kept_for_person) kept = st.settings->record.meetingLanguage;
    }
    std::optional<std::vector<std::string>> languages;
    if (auto token = st.session->token_for_user(person->id)) languages = account_languages(s, *token);
    const auto language = core::meeting::pick_language(languages, kept);
    if (languages && (language != kept || !kept_for_person)) {
        std::lock_guard lk(st.settings->lock);
        const auto signed_in = st.session->signed_in_user();
        const core::settings::Settings previous = st.settings->record;
        if (core::meeting::keep_language_for(
                st.settings->record, signed_in ? std::optional(signed_in->id) : std::nullopt, person->id, language)) {
            auto saved =
                core::settings::save(st.settings->record, st.settings->path,
                                     core::settings::SaveHint{&previous, {"meetingLanguage", "meetingLanguageFor"}});
            if (!saved)
                core::base::log_warn(kTarget, "meeting: the language was not kept on this PC: {}",
                                     saved.error().text());
        }
    }
    // 18-19. The title and the record.
    const std::string text_language = s.text_language();
    const auto title =
        core::meeting::make_title(text_language, static_cast<std::int64_t>(wall_ms(clock)), s.utc_offset(),
                                  s.title_text(text_language), static_cast<std::int64_t>(wall_ms(clock)));
    auto record = core::meeting::new_pending(title, id, person->id, language, click_language, click_at, clock_ahead);
    if (!click_language) {
        record.start_click_at_ms.reset();
        record.start_click_clock_ahead_ms.reset();
    }
    record.workspace_id = workspace_id;
    // 20-21. The record and the sealed partial file.
    auto claim = core::meeting::claim_recording(id);
    if (auto written = core::meeting::write_record(record, folder); !written)
        core::base::log_error(kTarget, "meeting {}: could not write its metadata: {}", id, written.error().message());
    std::optional<speech::meeting::MeetingWriter::Buffer> second;
    if (opened->system_sound) second = opened->system_sound->buffer();
    auto writer =
        speech::meeting::MeetingWriter::open(folder, id, person->id, opened->microphone->buffer(), second,
                                             meeting_clock, speech::meeting::WriterOptions{s.sealer, {}, s.clock});
    // 22. Install, unless the person signed out meanwhile.
    bool awake = true;
    const bool installed = st.meeting.with([&](std::shared_ptr<state::RunningMeeting>& slot) {
        if (!st.session->token_for_user(person->id)) return false;
        slot = std::make_shared<state::RunningMeeting>(
            state::RunningMeeting{record, id, writer, meeting_clock, opened->microphone, opened->system_sound});
        if (s.keep_awake) awake = s.keep_awake(true);
        return true;
    });
    claim.reset();
    if (!installed) {
        opened->microphone->stop();
        if (opened->system_sound) opened->system_sound->stop();
        writer.reset();
        remove_started_files(folder, id);
        return std::unexpected(Kind::NotSignedIn);
    }
    // 23. Started.
    st.meeting_starts.starting.store(false);
    s.tell_update_changed();
    s.shown().track("recording_started", platform::Json{{"origin", "mic"}});
    // 24. What the start leaves to say.
    const bool sound_missing = !opened->system_sound && !mic_only;
    if (sound_missing) {
        core::base::log_info(kTarget, "meeting {}: {}", id, "meeting.soundMissing");
        s.shown().show_notice("meeting.soundMissing");
        s.shown().notify_key("meeting.soundMissing");
    }
    if (disk_low) s.shown().notify_key("meeting.diskLow");
    // Windows refused the power request: the PC may fall asleep in the middle of the meeting, which
    // the person can only prevent when told, once for this meeting.
    if (!awake) {
        core::base::log_warn(kTarget, "meeting {}: the PC cannot be kept awake while it records; the person is told",
                             id);
        s.shown().notify_key("meeting.noKeepAwake");
    }
    core::base::log_info(kTarget, "meeting {}: recording ({})", id,
                         opened->system_sound ? "microphone and system sound" : "microphone");
    // 25. The supervisor.
    s.supervise(SuperviseStart{id, true, opened->microphone, opened->system_sound, mic_only, folder, disk_low});
    return StartedMeeting{id, person->id, workspace_id};
}

std::expected<StartedMeeting, MeetingStartError> start(const Starter& s, std::optional<std::string> click_language,
                                                       std::optional<std::string> workspace_id) {
    const bool clicked = click_language.has_value();
    auto result = begin(s, std::move(click_language), std::move(workspace_id));
    if (result) {
        s.clear_upload_note();
        s.open_for_meeting(result->id, clicked);
        return result;
    }
    const auto& e = result.error();
    if (e.kind() == Kind::AlreadyRecording || e.kind() == Kind::StartUnderWay) {
        core::base::log_info(kTarget, "meeting: a recording is running or opening already; this second ask is dropped");
        return result;
    }
    core::base::log_error(kTarget, "meeting did not start: {}", e.display());
    const auto key = *e.key();
    const auto code = *e.usage_code();
    s.shown().track("recording_failed", platform::Json{{"origin", "mic"}, {"code", code}});
    s.shown().track("error_shown", platform::Json{{"screen", "home_signed_in"}, {"code", code}});
    s.shown().show_error(key, std::nullopt);
    return result;
}

}  // namespace velto::app::meeting
