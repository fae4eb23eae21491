#include "platform/audio_host.h"

#include "platform/simulated_audio.h"

namespace velto::platform::audio {

std::string_view format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8: return "I8";
        case SampleFormat::I16: return "I16";
        case SampleFormat::I32: return "I32";
        case SampleFormat::I64: return "I64";
        case SampleFormat::U8: return "U8";
        case SampleFormat::U16: return "U16";
        case SampleFormat::U32: return "U32";
        case SampleFormat::U64: return "U64";
        case SampleFormat::F32: return "F32";
        case SampleFormat::F64: return "F64";
    }
    return "?";
}

std::size_t sample_bytes(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
        case SampleFormat::U8: return 1;
        case SampleFormat::I16:
        case SampleFormat::U16: return 2;
        case SampleFormat::I32:
        case SampleFormat::U32:
        case SampleFormat::F32: return 4;
        case SampleFormat::I64:
        case SampleFormat::U64:
        case SampleFormat::F64: return 8;
    }
    return 0;
}

std::shared_ptr<AudioHost> system_audio_host() {
    static const std::shared_ptr<SimulatedAudioHost> host = [] {
        auto h = std::make_shared<SimulatedAudioHost>();
        auto mic = h->add_device(
            {.name = "Simulated microphone", .capture = true, .format = {48000, 2, SampleFormat::F32}, .live = true});
        auto out = h->add_device({.name = "Simulated speakers", .capture = false, .format = {48000, 2, SampleFormat::F32}});
        h->set_default_input(mic);
        h->set_default_output(out);
        return h;
    }();
    return host;
}

}  // namespace velto::platform::audio
