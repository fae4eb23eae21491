#pragma once
// The error kinds of the operations behind the commands (starting or finishing a meeting, opening
// audio capture, on-device and general transcription, the recorder's recording bar and import)
// with their two written forms: a debugging form built from the variant names, on one line or
// spread over lines, and for some kinds a sentence. Both go only to the log; the interface
// receives text keys chosen by each command. The log lines that carry these forms are here too,
// so that every raiser writes them the same way. Pure functions; safe on any thread.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/service/error.h"
#include "speech/capture/capture.h"
#include "speech/engine/speech_engine.h"
#include "speech/meeting/ondevice.h"

namespace velto::app::errors {

using speech::capture::CaptureError;
using speech::engine::SpeechError;
using speech::meeting::OnDeviceError;

enum class DebugLayout { OneLine, Spread };

class MeetingError {
public:
    enum class Kind {
        AlreadyRunning,
        AlreadyStarting,
        SignedOut,
        Updating,
        Closing,
        DiskFull,
        MicPrivacy,
        OtherAccountRecording,
        Capture,
        Api,
        RoleRefused,
        OnDevice,
    };
    static MeetingError plain(Kind kind) { return MeetingError(kind, std::monostate{}); }
    static MeetingError capture(CaptureError e) { return MeetingError(Kind::Capture, std::move(e)); }
    static MeetingError api(core::service::ApiError e) { return MeetingError(Kind::Api, std::move(e)); }
    static MeetingError on_device(OnDeviceError e) { return MeetingError(Kind::OnDevice, std::move(e)); }

    Kind kind() const { return kind_; }
    // The error inside an Api or OnDevice error; none for the other kinds.
    const core::service::ApiError* api_error() const { return std::get_if<core::service::ApiError>(&value_); }
    const OnDeviceError* on_device_error() const { return std::get_if<OnDeviceError>(&value_); }
    std::string sentence() const;
    std::string debug(DebugLayout layout = DebugLayout::OneLine) const;

private:
    MeetingError(Kind kind, std::variant<std::monostate, CaptureError, core::service::ApiError, OnDeviceError> value)
        : kind_(kind), value_(std::move(value)) {}
    Kind kind_;
    std::variant<std::monostate, CaptureError, core::service::ApiError, OnDeviceError> value_;
};

// Sentences of the kinds that have one (CaptureError and SpeechError carry theirs as display()).
std::string sentence(const OnDeviceError& e);

std::string debug(const CaptureError& e, DebugLayout layout = DebugLayout::OneLine);
std::string debug(const OnDeviceError& e, DebugLayout layout = DebugLayout::OneLine);
std::string debug(const SpeechError& e, DebugLayout layout = DebugLayout::OneLine);
std::string debug(const core::service::ApiError& e, DebugLayout layout = DebugLayout::OneLine);

// Kinds written only in their debugging form.
enum class EditEngine { Cloud, Local };
enum class BarPressFailure { StateUnknown, Moved, NoAnswer, Conflict, Failed, LinkLost, Busy, NotConnected };
enum class ImportSkip { SwitchOff, NotSignedIn, NotConnected, AutomaticOff, AutomaticUnknown, DestinationUnknown };
enum class CopyFault { NoSize, Short, Long, NoClosingBlock };
enum class DeleteOutcome { Taken, Refused, Unanswered, NotInStandby, NotSent };

std::string_view debug(core::service::QuotaLimit v);
std::string_view debug(EditEngine v);
std::string_view debug(BarPressFailure v);
std::string_view debug(ImportSkip v);
std::string_view debug(CopyFault v);
std::string_view debug(DeleteOutcome v);

// The log lines that carry these forms.
namespace error_log {
void meeting_not_started(const MeetingError& e);
void meeting_upload_failed(std::string_view recording_id, const MeetingError& e);
void audio_device_not_back(const CaptureError& e);
void picked_microphone_not_opened(const CaptureError& e);
void system_audio_not_recorded(const CaptureError& e);
// Information for the first miss of a source, debug for the later ones.
enum class Miss { First, Later };
void source_still_missing(std::string_view recording_id, std::string_view source, unsigned seconds,
                          const CaptureError& e, Miss miss);
void voice_edit_capture(const CaptureError& e);
void dictation_capture(const CaptureError& e);
void voice_edit_not_understood(const SpeechError& e);
void dictation_transcribe(const SpeechError& e);
void speech_engine_not_ready(const SpeechError& e);
void speech_model_version_not_used(std::string_view version, const SpeechError& e);
void voice_edit_no_rewrite(EditEngine engine, std::string_view text);
void voice_edit_rewritten(EditEngine engine, std::size_t characters);
void bar_press_failed(BarPressFailure f);
void nothing_imported(ImportSkip s);
void copy_not_whole(CopyFault f);
void delete_not_through(DeleteOutcome o);
}  // namespace error_log

}  // namespace velto::app::errors
