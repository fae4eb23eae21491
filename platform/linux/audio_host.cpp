#include "platform/audio_host.h"

#include "platform/sim/simulated_audio.h"

namespace velto::platform {

// This build has no operating-system audio layer: the system host is a simulated one with one
// live microphone and one speaker.
std::shared_ptr<AudioHost> system_audio_host() {
    static const std::shared_ptr<sim::SimulatedAudioHost> host = [] {
        auto h = std::make_shared<sim::SimulatedAudioHost>();
        auto mic = h->add_device(
            {.name = "Simulated microphone", .capture = true, .format = {48000, 2, SampleFormat::F32}, .live = true});
        auto out =
            h->add_device({.name = "Simulated speakers", .capture = false, .format = {48000, 2, SampleFormat::F32}});
        h->set_default_input(mic);
        h->set_default_output(out);
        return h;
    }();
    return host;
}

}  // namespace velto::platform
