/*
 * Registers one callback with the simulated recorder that passes its arguments to the Opus sealing
 * code; when sealing fails, the error is handed back in place of a recording.
 */
#include "app/setup/recording_maker.h"

#include "platform/sim/recorder.h"
#include "speech/sound/opus_frames.h"

namespace velto::app::setup {

void install_recording_maker() {
    platform::sim::set_recording_maker(
        [](std::string_view owner_key, std::string_view wav,
           std::chrono::milliseconds length) -> std::expected<platform::sim::MadeRecording, std::string> {
            auto made = speech::sound::opus_frames::sealed_recording(owner_key, wav, length);
            if (!made) return std::unexpected(made.error());
            // The bytes are moved, as made is not used again.
            return platform::sim::MadeRecording{std::move(made->bytes), made->seconds};
        });
}

}  // namespace velto::app::setup
