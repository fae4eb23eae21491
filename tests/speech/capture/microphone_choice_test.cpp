#include "speech/capture/microphone_choice.h"

#include <gtest/gtest.h>

#include "tests/speech/support/audio_rig.h"

namespace velto::speech::capture {
namespace {

using namespace std::chrono_literals;
using platform::SampleFormat;
using test::AudioRig;

std::string name_of(const platform::DevicePtr& d) { return d ? d->name().value_or("?") : "(none)"; }

TEST(MicrophoneChoice, BlankPicksMeanNoPick) {
    AudioRig rig;
    for (const char* blank : {"", "   ", "\t\n", "\xE3\x80\x80", "\xC2\xA0 "}) {  // ideographic and no-break spaces too
        rig.mics->set_picked_microphone(blank);
        EXPECT_FALSE(rig.mics->picked_microphone().has_value()) << blank;
    }
    rig.mics->set_picked_microphone(" Mic ");
    EXPECT_EQ(rig.mics->picked_microphone(), " Mic ");  // kept untrimmed
}

TEST(MicrophoneChoice, ListsReadableInputDevicesOnceByName) {
    AudioRig rig;
    auto first = rig.mic("Mic", {48000, 1, SampleFormat::F32}, false);
    rig.mic("Mic", {44100, 2, SampleFormat::I16}, false);
    rig.host->add_device({.name = "Secret", .capture = true, .name_error = "name unreadable"});
    rig.host->add_device({.name = "No formats", .capture = true, .offers_input = false});
    rig.speaker("Speakers", {48000, 2, SampleFormat::F32});
    rig.mic("Other", {48000, 1, SampleFormat::F32}, false);

    EXPECT_EQ(rig.mics->input_devices().size(), 3u);
    EXPECT_EQ(rig.mics->input_device_names(), (std::vector<std::string>{"Mic", "Other"}));
    EXPECT_EQ(rig.mics->find_input_device("Mic"), first);
    EXPECT_EQ(rig.mics->find_input_device("mic"), nullptr);
    EXPECT_EQ(rig.mics->find_input_device("Secret"), nullptr);

    rig.host->set_list_error("enumeration failed");
    EXPECT_TRUE(rig.mics->input_device_names().empty());
}

TEST(MicrophoneChoice, ChoosesPickThenDefaultThenCommunicationsMicrophone) {
    AudioRig rig;
    auto builtin = rig.mic("Built-in", {48000, 2, SampleFormat::F32});
    auto usb = rig.mic("USB", {48000, 2, SampleFormat::F32}, false);
    auto speakers = rig.speaker("Speakers", {48000, 2, SampleFormat::F32});
    EXPECT_EQ(rig.mics->device_for(CaptureSource::SystemAudio), speakers);
    EXPECT_EQ(name_of(rig.mics->device_for(CaptureSource::Microphone)), "Built-in");
    rig.mics->set_picked_microphone("USB");
    EXPECT_EQ(name_of(rig.mics->device_for(CaptureSource::Microphone)), "USB");
    rig.mics->set_picked_microphone("usb");  // letter case matters
    EXPECT_EQ(name_of(rig.mics->device_for(CaptureSource::Microphone)), "Built-in");

    rig.mics->set_picked_microphone(std::nullopt);
    rig.host->set_default_input(nullptr);
    EXPECT_EQ(rig.mics->device_for(CaptureSource::Microphone), nullptr);
    rig.host->set_communications_microphone("USB");
    EXPECT_EQ(rig.mics->device_for(CaptureSource::Microphone), usb);
    rig.host->set_communications_microphone("");
    EXPECT_EQ(rig.mics->device_for(CaptureSource::Microphone), nullptr);
}

TEST(MicrophoneChoice, CacheKeepsAFoundPickAndAMissFor30Seconds) {
    AudioRig rig;
    rig.mic("Built-in", {48000, 2, SampleFormat::F32});
    auto usb = rig.mic("USB", {48000, 2, SampleFormat::F32}, false);
    rig.mics->set_picked_microphone("USB");
    EXPECT_EQ(rig.mics->device_for(CaptureSource::Microphone), usb);
    const auto lists = rig.host->list_calls();
    rig.clock.advance(std::chrono::hours(5));
    EXPECT_EQ(rig.mics->device_for(CaptureSource::Microphone), usb);
    EXPECT_EQ(rig.host->list_calls(), lists);  // a found device has no age limit

    // Unplugged: the stream error forgets the cache, the next open looks once and falls back.
    rig.host->remove_device(usb);
    EXPECT_TRUE(rig.mics->forget_picked_device());
    EXPECT_FALSE(rig.mics->forget_picked_device());
    EXPECT_EQ(name_of(rig.mics->device_for(CaptureSource::Microphone)), "Built-in");
    EXPECT_EQ(rig.host->list_calls(), lists + 1);
    rig.clock.advance(29'999ms);
    EXPECT_EQ(name_of(rig.mics->device_for(CaptureSource::Microphone)), "Built-in");
    EXPECT_EQ(rig.host->list_calls(), lists + 1);
    rig.clock.advance(1ms);
    rig.host->add_device({.name = "USB", .capture = true});
    EXPECT_EQ(name_of(rig.mics->device_for(CaptureSource::Microphone)), "USB");
    EXPECT_EQ(rig.host->list_calls(), lists + 2);

    // Refreshing looks again at once and a new pick empties the cache.
    rig.mics->refresh_picked_device();
    EXPECT_EQ(rig.host->list_calls(), lists + 3);
    rig.mics->set_picked_microphone("Built-in");
    EXPECT_FALSE(rig.mics->forget_picked_device());
}

}  // namespace
}  // namespace velto::speech::capture
