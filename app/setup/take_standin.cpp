#include "app/setup/take_standin.h"

#include "core/base/log.h"
#include "speech/capture/capture.h"
#include "speech/sound/sound.h"

namespace velto::app::setup {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::dictation";

void run(std::shared_ptr<shortcuts::ShortcutChannel> events, std::shared_ptr<core::settings::SharedSettings> settings) {
    using core::shortcuts::ShortcutEvent;
    namespace capture = speech::capture;
    const speech::sound::LiveCueSettings cues(*settings);
    std::unique_ptr<capture::Capture> take;
    while (auto event = events->recv()) {
        const auto mics = capture::process_microphones();
        if ((*event == ShortcutEvent::Pressed || *event == ShortcutEvent::HandsFree) && !take) {
            speech::sound::cue(cues, speech::sound::Tone::Start, mics->shared_host());
            auto opened = capture::Capture::open(mics, capture::CaptureSource::Microphone);
            if (!opened) {
                core::base::log_warn(kTarget, "dictation: the microphone did not open: {}", opened.error().display());
                continue;
            }
            take = std::move(*opened);
            core::base::log_info(kTarget, "dictation: the microphone is open ({})",
                                 take->device_name().value_or("no name"));
        } else if (*event == ShortcutEvent::Released && take) {
            const auto heard = take->finish();
            take.reset();
            speech::sound::cue(cues, speech::sound::Tone::Stop, mics->shared_host());
            core::base::log_info(kTarget,
                                 "dictation: a take of {} ms was heard; turning it into text is not in this build yet",
                                 capture::take_duration_ms(heard));
        } else if (*event == ShortcutEvent::Cancelled && take) {
            take->stop();
            take.reset();
            core::base::log_info(kTarget, "dictation: the take was cancelled");
        }
    }
}

}  // namespace

void start_take_standin(std::shared_ptr<AppState> state, core::base::Runtime& runtime) {
    runtime.spawn_blocking([events = state->dictation_tx, settings = state->settings] { run(events, settings); });
}

}  // namespace velto::app::setup
