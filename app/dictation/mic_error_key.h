#pragma once
// The text key shown for a microphone that could not be opened. Dictation, voice edit, meetings and
// the call offer all classify capture errors through this one table.
#include <string_view>

#include "speech/capture/capture.h"

namespace velto::app::dictation {

// "error.noMicrophone", "error.micPrivacy", "error.micInUse" or "error.microphone".
std::string_view mic_error_key(const speech::capture::CaptureError& error);

}  // namespace velto::app::dictation
