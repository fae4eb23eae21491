#pragma once
// What the speech-engine thread does with one request once the model is loaded: trim the take,
// turn the hints into a prompt, and either decode it in a given language (after checking that it
// is not noise) or read the language of its stretches and decode it in one pass, or run by run
// when the person switched languages. A requested stop ends it between library calls, and inside
// a decoding, with Stopped.
#include <expected>

#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "speech/engine/model_loading.h"
#include "speech/engine/speech_engine.h"

namespace velto::speech::engine {

std::expected<Transcription, SpeechError> run_transcription(LoadedEngine& engine, const TranscribeRequest& request,
                                                            core::base::Clock& clock = core::base::system_clock(),
                                                            core::base::StopToken stop = {});

// The hints joined with ", ", NUL characters removed.
std::string prompt_from_hints(const std::vector<std::string>& hints);

}  // namespace velto::speech::engine
