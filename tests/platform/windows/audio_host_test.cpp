#include "platform/audio_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/windows/audio_errors.h"

namespace velto::platform {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Wine offers no sound device here: the host answers as a PC without a microphone does, which the
// capture code turns into its no-microphone error. Where wine does offer devices, they are listed
// with readable names.
TEST(WindowsAudioHost, ListsWhatTheSystemOffersAndAnswersNoDeviceWithoutOne) {
    auto host = system_audio_host();
    const auto inputs = host->input_devices();
    ASSERT_TRUE(inputs.has_value()) << inputs.error();
    for (const auto& d : *inputs) {
        EXPECT_TRUE(d->is_capture());
        const auto name = d->name();
        EXPECT_TRUE(name.has_value()) << name.error();
    }
    const auto mic = host->default_input_device();
    if (inputs->empty()) {
        EXPECT_EQ(mic, nullptr);
        EXPECT_EQ(host->communications_microphone_name(), std::nullopt);
    }
    // No device, no stream: a clear refusal rather than a crash.
    const auto none = host->build_input_stream(nullptr, {}, std::function<void(std::span<const float>)>(), {});
    ASSERT_FALSE(none.has_value());
    EXPECT_FALSE(none.error().empty());
    if (const auto out = host->default_output_device()) {
        EXPECT_FALSE(out->is_capture());
        const auto built = host->build_output_stream(out, {}, std::function<void(std::span<float>)>(), {});
        if (!built) {
            EXPECT_NE(built.error().find("(0x"), std::string::npos) << built.error();
        }
    }
}

TEST(WindowsAudioHost, FailureTextsCarryTheCodesTheCaptureCodeRecognises) {
    const struct {
        HRESULT hr;
        const char* code;
    } cases[] = {
        {AUDCLNT_E_DEVICE_IN_USE, "0x8889000a"},
        {E_ACCESSDENIED, "0x80070005"},
        {HRESULT_FROM_WIN32(ERROR_NOT_FOUND), "0x80070490"},
        {AUDCLNT_E_DEVICE_INVALIDATED, "0x88890004"},
        {E_OUTOFMEMORY, "0x8007000e"},
    };
    for (const auto& c : cases) {
        const std::string text = audio_error_text("building the input stream", c.hr);
        EXPECT_EQ(text.rfind("building the input stream failed: ", 0), 0u) << text;
        EXPECT_NE(lower(text).find(c.code), std::string::npos) << text;
    }
    EXPECT_NE(audio_error_text("x", AUDCLNT_E_DEVICE_IN_USE).find("in use by another application"), std::string::npos);
}

}  // namespace
}  // namespace velto::platform
