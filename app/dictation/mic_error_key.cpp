#include "app/dictation/mic_error_key.h"

#include <array>

#include "core/base/unicode.h"
#include "speech/capture/microphone_choice.h"

namespace velto::app::dictation {
namespace {

// Access-denied codes as the audio host words them; matched in the ASCII-lowered text.
constexpr std::array<std::string_view, 4> kPrivacyMarks = {"0x80070005", "(os error 5)", "(os error -2147024891)",
                                                           "e_accessdenied"};

}  // namespace

std::string_view mic_error_key(const speech::capture::CaptureError& error) {
    using Kind = speech::capture::CaptureError::Kind;
    // A missing system-sound device is no missing microphone.
    if (error.kind() == Kind::NoDevice)
        return error.source() == speech::capture::CaptureSource::Microphone ? "error.noMicrophone" : "error.microphone";
    if (error.text().empty()) return "error.microphone";
    const std::string lowered = core::base::ascii_lower(error.text());
    for (std::string_view mark : kPrivacyMarks)
        if (lowered.find(mark) != std::string::npos) return "error.micPrivacy";
    if (speech::capture::is_device_in_use(error.text())) return "error.micInUse";
    return "error.microphone";
}

}  // namespace velto::app::dictation
