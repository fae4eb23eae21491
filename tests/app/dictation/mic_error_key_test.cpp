#include "app/dictation/mic_error_key.h"

#include <gtest/gtest.h>

namespace velto::app::dictation {
namespace {

using speech::capture::CaptureError;

TEST(MicErrorKey, Table) {
    EXPECT_EQ(mic_error_key(CaptureError::no_device(speech::capture::CaptureSource::Microphone)), "error.noMicrophone");
    EXPECT_EQ(mic_error_key(CaptureError::no_device(speech::capture::CaptureSource::SystemAudio)), "error.microphone");
    EXPECT_EQ(mic_error_key(CaptureError::device("")), "error.microphone");
    const std::pair<const char*, const char*> cases[] = {
        {"Access is denied. (0x80070005)", "error.micPrivacy"},
        {"could not open: (os error 5)", "error.micPrivacy"},
        {"(OS Error -2147024891)", "error.micPrivacy"},
        {"failed with E_ACCESSDENIED", "error.micPrivacy"},
        {"(os error 50)", "error.microphone"},  // another code that starts the same
        {"Couldn't initialize the audio client (0x8889000A)", "error.micInUse"},
        {"Exclusive mode: AUDCLNT_E_DEVICE_IN_USE", "error.micInUse"},
        {"E_ACCESSDENIED and 0x8889000a", "error.micPrivacy"},  // the first matching row wins
        {"capture thread ended", "error.microphone"},
        {"opening the audio device took longer than 5 s", "error.microphone"},
    };
    for (const auto& [text, key] : cases) EXPECT_EQ(mic_error_key(CaptureError::device(text)), key) << text;
}

}  // namespace
}  // namespace velto::app::dictation
