#include "app/setup/recording_maker.h"

#include "core/recorder/kaf1_writer.h"
#include "platform/sim/recorder.h"
#include "speech/sound/opus_frames.h"

namespace velto::app::setup {

void install_recording_maker() {
    namespace frames = speech::sound::opus_frames;
    platform::sim::set_recording_maker(
        [](std::string_view owner_key, std::string_view wav,
           std::chrono::milliseconds length) -> std::expected<platform::sim::MadeRecording, std::string> {
            auto audio = wav.empty() ? frames::silence(length) : frames::from_wav(wav);
            if (!audio) return std::unexpected("the WAV file could not be made into a recording: " + audio.error());
            const auto seconds = static_cast<std::uint32_t>(audio->size() / frames::kFrameBytes / 50);
            auto sealed = core::recorder::kaf1_writer::seal(*audio, owner_key);
            if (!sealed) return std::unexpected("the recording could not be sealed: " + sealed.error());
            return platform::sim::MadeRecording{std::move(*sealed), seconds};
        });
}

}  // namespace velto::app::setup
