#pragma once
// The two things the speech-engine thread asks of the recognition library with a loaded engine:
// which language a stretch of speech is in, and the transcript of a span of samples in a given
// language, with segments that are probably not speech filtered out.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/audio/speech_stretches.h"
#include "core/base/stop.h"
#include "speech/engine/model_loading.h"
#include "speech/engine/speech_engine.h"
#include "speech/engine/speech_library.h"

namespace velto::speech::engine {

struct LanguageReading {
    std::string code;
    // Entropy of the language probabilities in natural-log units: 0 when one language is certain.
    float spread = 0.0f;
};

// The language of the list, favouring German and English when the model hesitates: the most
// probable entry (the later one on a tie), unless it is neither "de" nor "en" and the better of
// those two is within 0.15 of it. An empty list gives "en".
std::string pick_language(const std::vector<LanguageProbability>& probabilities);
float language_spread(const std::vector<LanguageProbability>& probabilities);

// The audio context for a span: its length plus one second in 20 ms steps, rounded up to a
// multiple of 64; 0 (the model's full context) above 28 s.
int audio_context_for(std::size_t samples);

// Computes the take's spectrogram once; the language readings of its stretches and its decoding in
// one pass (Spectrogram::OfTheTake) use it.
std::expected<void, SpeechError> take_spectrogram(LoadedEngine& engine, std::span<const float> take);

// The language of the stretch [start, start + length) of the take whose spectrogram was computed last.
std::expected<LanguageReading, SpeechError> read_language(LoadedEngine& engine, std::size_t start, std::size_t length);

// Whether the take's language is read from the encode its decoding in one pass starts with
// (read_take_language) rather than from an encode of its own: the take's speech is one stretch, the
// take is short enough that a language reading would read all of it, and long enough that its own
// audio context is at least the reading's. That reading sees what a reading of the stretch sees, the
// speech followed by silence, with the quiet the trim keeps around it (at most 200 ms before, 50 ms
// after) and more of the silence; it costs one decoder step instead of an encode and a step.
bool reads_language_from_take_encode(std::size_t take_samples, const std::vector<core::audio::Stretch>& stretches);

// The language of the whole take whose spectrogram was computed last (take_samples long), read from
// the encode at the take's own audio context; the take's decoding in one pass (Spectrogram::OfTheTake)
// starts from that encode.
std::expected<LanguageReading, SpeechError> read_take_language(LoadedEngine& engine, std::size_t take_samples);

// Whether the spoken language was read with doubt.
enum class LanguageDoubt : bool { No, Yes };

// Where the decoding's spectrogram comes from: computed from the span, or the take's (the span is
// then that take, whole).
enum class Spectrogram { OfTheSpan, OfTheTake };

// The trimmed transcript of the span. Doubt about the language lowers the no-speech threshold from 0.6 to 0.35. A
// requested stop gives up the decoding in the library and answers Stopped.
std::expected<std::string, SpeechError> decode(LoadedEngine& engine, std::span<const float> samples,
                                               std::string_view language, std::string_view prompt, LanguageDoubt doubt,
                                               core::base::StopToken stop = {},
                                               Spectrogram spectrogram = Spectrogram::OfTheSpan);

}  // namespace velto::speech::engine
