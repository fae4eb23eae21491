#pragma once
// Failure texts of the Windows audio host. Each carries the HRESULT in hexadecimal, so that the
// capture code can tell a device held by another application (0x8889000A) and a microphone blocked
// by the privacy settings (0x80070005) from other failures by the text alone.
#include <windows.h>
#include <audioclient.h>

#include <string>
#include <string_view>

namespace velto::platform {

// "building the input stream failed: the audio device is in use by another application (0x8889000A)".
std::string audio_error_text(std::string_view what, HRESULT hr);

}  // namespace velto::platform
