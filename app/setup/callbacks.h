#pragma once
// Small callables handed to the shell and the workers: the ones that carry a decision of their own.
// The audio streams' error callbacks live with the streams (speech/capture, speech/sound), the
// memory probe with the platform (platform/memory.h).
#include <cstdint>
#include <string>

#include "platform/app_shell.h"

namespace velto::app::setup {

// The indicator pill's state as it shows it: {"phase": "hidden"} means the pill is gone, any other
// text that it shows something (a dictation, a meeting, the recorder), and the idle bar steps aside.
// Acts only when that changes; a payload without a text "phase" changes nothing.
void idle_bar_phase(platform::App& app, const std::string& payload);

struct SpeechPlan {
    bool preload;
    std::uint64_t keep_alive_seconds;
};
// "speech engine: <class> (preload <bool>, let go after <n> s unused)".
void log_speech_plan(const SpeechPlan& plan);

}  // namespace velto::app::setup
