#include "app/errors/error_kinds.h"

#include <fmt/format.h>

#include "core/base/log.h"
#include "core/service/config.h"

namespace velto::app::errors {
namespace {

// A text value as the debugging form writes it: in double quotes with backslash escapes.
std::string quote_text(std::string_view text) { return core::service::quoted(text); }

std::string indent(std::string_view text) {
    std::string out = "    ";
    for (char c : text) {
        out += c;
        if (c == '\n') out += "    ";
    }
    return out;
}

// Name(value), or over lines: the value on its own line, indented, followed by a comma.
std::string wrap(std::string_view name, std::string_view value, DebugLayout layout) {
    if (layout == DebugLayout::OneLine) return fmt::format("{}({})", name, value);
    return fmt::format("{}(\n{},\n)", name, indent(value));
}

constexpr std::string_view kMeeting = "velto_windows_lib::meeting";

}  // namespace

std::string MeetingError::sentence() const {
    switch (kind_) {
        case Kind::AlreadyRunning: return "already recording";
        case Kind::AlreadyStarting: return "a start is already under way";
        case Kind::SignedOut: return "not signed in";
        case Kind::Updating: return "velto is updating";
        case Kind::Closing: return "velto is closing";
        case Kind::DiskFull: return "the disk is nearly full";
        case Kind::MicPrivacy: return "Windows keeps the microphone from velto";
        case Kind::OtherAccountRecording: return "another account's meeting is being recorded";
        case Kind::Capture: return std::get<CaptureError>(value_).display();
        case Kind::Api: return std::get<core::service::ApiError>(value_).display();
        case Kind::RoleRefused: return "the role in this workspace may not add notes";
        case Kind::OnDevice:
            return "waits for its text on this PC: " + errors::sentence(std::get<OnDeviceError>(value_));
    }
    return {};
}

std::string MeetingError::debug(DebugLayout layout) const {
    switch (kind_) {
        case Kind::AlreadyRunning: return "AlreadyRunning";
        case Kind::AlreadyStarting: return "AlreadyStarting";
        case Kind::SignedOut: return "SignedOut";
        case Kind::Updating: return "Updating";
        case Kind::Closing: return "Closing";
        case Kind::DiskFull: return "DiskFull";
        case Kind::MicPrivacy: return "MicPrivacy";
        case Kind::OtherAccountRecording: return "OtherAccountRecording";
        case Kind::Capture: return wrap("Capture", errors::debug(std::get<CaptureError>(value_), layout), layout);
        case Kind::Api: return wrap("Api", errors::debug(std::get<core::service::ApiError>(value_), layout), layout);
        case Kind::RoleRefused: return "RoleRefused";
        case Kind::OnDevice: return wrap("OnDevice", errors::debug(std::get<OnDeviceError>(value_), layout), layout);
    }
    return {};
}

std::string sentence(const OnDeviceError& e) {
    switch (e.kind()) {
        case OnDeviceError::Kind::NeedsModel: return "no model on this PC";
        case OnDeviceError::Kind::NoPcModel: return "the PC's speech model is missing";
        case OnDeviceError::Kind::EngineFailed: return "the speech engine failed: " + e.text();
        case OnDeviceError::Kind::Stopped: return "stopped";
    }
    return {};
}

std::string debug(const CaptureError& e, DebugLayout layout) {
    if (e.kind() == CaptureError::Kind::NoDevice)
        return e.source() == speech::capture::CaptureSource::Microphone ? "NoMicrophone" : "NoOutput";
    return wrap("Device", quote_text(e.text()), layout);
}

std::string debug(const OnDeviceError& e, DebugLayout layout) {
    switch (e.kind()) {
        case OnDeviceError::Kind::NeedsModel: return "NeedsModel";
        case OnDeviceError::Kind::NoPcModel: return "NoPcModel";
        case OnDeviceError::Kind::EngineFailed: return wrap("EngineFailed", quote_text(e.text()), layout);
        case OnDeviceError::Kind::Stopped: return "Stopped";
    }
    return {};
}

std::string debug(const SpeechError& e, DebugLayout layout) {
    switch (e.kind()) {
        case SpeechError::Kind::Server:
            return wrap("Server", e.service_error() ? debug(*e.service_error(), layout) : quote_text(e.payload()),
                        layout);
        case SpeechError::Kind::ModelUnavailable: return wrap("ModelUnavailable", quote_text(e.payload()), layout);
        case SpeechError::Kind::UnsupportedProcessor: return "UnsupportedProcessor";
        case SpeechError::Kind::Engine: return wrap("Engine", quote_text(e.payload()), layout);
        case SpeechError::Kind::Stopped: return "Stopped";
    }
    return {};
}

std::string debug(const core::service::ApiError& e, DebugLayout layout) {
    using K = core::service::ApiError::Kind;
    switch (e.kind) {
        case K::Unauthorized: return "Unauthorized";
        case K::ConsentRequired: return "ConsentRequired";
        case K::AlreadyUploaded: return "AlreadyUploaded";
        case K::QuotaExceeded: return wrap("QuotaExceeded", debug(e.limit), layout);
        case K::RateLimited: return "RateLimited";
        case K::Http:
            return wrap(
                "Http",
                e.code ? fmt::format("{} {}", e.status, quote_text(*e.shown_code())) : fmt::format("{}", e.status),
                layout);
        case K::Network: return wrap("Network", quote_text(e.text), layout);
        case K::Blocked: return "Blocked";
        case K::StorageBlocked: return wrap("StorageBlocked", quote_text(e.host), layout);
        case K::Decode: return wrap("Decode", quote_text(e.text), layout);
        case K::PayloadTooLarge: return "PayloadTooLarge";
        case K::Upload: return wrap("Upload", quote_text(e.text), layout);
    }
    return {};
}

std::string_view debug(core::service::QuotaLimit v) { return core::service::quota_limit_name(v); }

std::string_view debug(EditEngine v) { return v == EditEngine::Cloud ? "Cloud" : "Local"; }

std::string_view debug(BarPressFailure v) {
    static constexpr std::string_view names[] = {"StateUnknown", "Moved",    "NoAnswer", "Conflict",
                                                 "Failed",       "LinkLost", "Busy",     "NotConnected"};
    return names[static_cast<int>(v)];
}
std::string_view debug(ImportSkip v) {
    static constexpr std::string_view names[] = {"SwitchOff",    "NotSignedIn",      "NotConnected",
                                                 "AutomaticOff", "AutomaticUnknown", "DestinationUnknown"};
    return names[static_cast<int>(v)];
}
std::string_view debug(CopyFault v) {
    static constexpr std::string_view names[] = {"NoSize", "Short", "Long", "NoClosingBlock"};
    return names[static_cast<int>(v)];
}
std::string_view debug(DeleteOutcome v) {
    static constexpr std::string_view names[] = {"Taken", "Refused", "Unanswered", "NotInStandby", "NotSent"};
    return names[static_cast<int>(v)];
}

namespace error_log {

void meeting_not_started(const MeetingError& e) {
    core::base::log_error(kMeeting, "meeting did not start: {}", e.sentence());
}
void meeting_upload_failed(std::string_view id, const MeetingError& e) {
    core::base::log_error(kMeeting, "meeting {}: upload failed: {}", id, e.debug());
}
void audio_device_not_back(const CaptureError& e) {
    core::base::log_warn(kMeeting, "audio device not back yet: {}", e.display());
}
void picked_microphone_not_opened(const CaptureError& e) {
    core::base::log_warn("velto_windows_lib::capture", "the picked microphone did not open ({}); looking for it again",
                         e.display());
}
void system_audio_not_recorded(const CaptureError& e) {
    core::base::log_warn(kMeeting, "system audio not recorded: {}", e.display());
}
void source_still_missing(std::string_view id, std::string_view source, unsigned seconds, const CaptureError& e,
                          Miss miss) {
    const auto text =
        fmt::format("meeting {}: {} still not there, tried again in {} s: {}", id, source, seconds, e.display());
    if (miss == Miss::First)
        core::base::log_info(kMeeting, "{}", text);
    else
        core::base::log_debug(kMeeting, "{}", text);
}
void voice_edit_capture(const CaptureError& e) {
    core::base::log_error("velto_windows_lib::voice_edit", "voice edit: capture: {}", e.display());
}
void dictation_capture(const CaptureError& e) {
    core::base::log_error("velto_windows_lib::dictation", "capture: {}", e.display());
}
void voice_edit_not_understood(const SpeechError& e) {
    core::base::log_warn("velto_windows_lib::voice_edit", "voice edit: the instruction was not understood: {}",
                         debug(e));
}
void dictation_transcribe(const SpeechError& e) {
    core::base::log_error("velto_windows_lib::dictation", "transcribe: {}", debug(e));
}
void speech_engine_not_ready(const SpeechError& e) {
    core::base::log_warn("velto_speech", "speech engine not ready: {}", e.display());
}
void speech_model_version_not_used(std::string_view version, const SpeechError& e) {
    core::base::log_warn("velto_speech", "speech model version {} not used: {}", version, e.display());
}
void voice_edit_no_rewrite(EditEngine engine, std::string_view text) {
    core::base::log_warn("velto_windows_lib::voice_edit", "voice edit: {} gave no usable rewrite: {}", debug(engine),
                         text);
}
void voice_edit_rewritten(EditEngine engine, std::size_t characters) {
    core::base::log_info("velto_windows_lib::voice_edit", "voice edit: rewritten by {}, {} characters", debug(engine),
                         characters);
}
void bar_press_failed(BarPressFailure f) {
    core::base::log_info("velto_windows_lib::velto_take",
                         "Your velto: a press in the recording bar did not go through ({})", debug(f));
}
void nothing_imported(ImportSkip s) {
    core::base::log_info("velto_windows_lib::velto_import", "velto import: nothing imported now ({})", debug(s));
}
void copy_not_whole(CopyFault f) {
    core::base::log_info("velto_windows_lib::velto_import",
                         "velto import: a copy is not the whole recording ({}); the velto's own is untouched",
                         debug(f));
}
void delete_not_through(DeleteOutcome o) {
    core::base::log_info("velto_windows_lib::velto_import",
                         "velto import: a delete did not go through ({}): the look ends here", debug(o));
}

}  // namespace error_log
}  // namespace velto::app::errors
