#pragma once
// The narrow face of the recognition library (whisper.cpp with ggml on the processor). Only
// whisper_library.cpp calls the library; everything around it (model checks, language reading,
// the segment filter, the engine thread) talks to these interfaces, so tests can put a fake here.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/stop.h"

namespace velto::speech::engine {

// What one full transcription sets on the library's greedy defaults (best-of 1, no context from
// earlier text, no printing, non-speech tokens suppressed); everything else keeps its default.
struct DecodeSettings {
    int threads = 2;
    std::string language;
    // Handed to the library only when not empty.
    std::string prompt;
    // 0: the model's full audio context.
    int audio_ctx = 0;
    // 0: no limit.
    int max_tokens = 0;
    // Once requested, the library gives up the transcription as soon as it can (an error).
    core::base::StopToken stop;
    // The samples are the take whose spectrogram the transcription state holds (take_spectrogram):
    // the library decodes from it instead of computing it again.
    bool from_take_spectrogram = false;
};

struct LibrarySegment {
    // None when the library has no text for the segment.
    std::optional<std::string> text;
    float no_speech_probability = 0.0f;
    std::vector<float> token_log_probabilities;
};

struct LanguageProbability {
    std::string code;
    float probability = 0.0f;
};

enum class WorkingState { Transcription, Language };

// The audio context of the language state: the warm-up transcribes with it, every language
// detection encodes that much (twice as many spectrogram frames, 5.12 s), and the state has room
// for no more.
constexpr int kLanguageAudioCtx = 256;
// The threads the language state computes with, for the warm-up and every detection: an encode at
// that audio context and a decoder step take about half the processor time on one thread that they
// take on two, in about the same time (on so small a graph ggml's threads mostly spin, waiting for
// each other at every step), and give the same probabilities.
constexpr int kLanguageThreads = 1;

// A model loaded into the library with its two working states.
//
// A take's log-mel spectrogram is computed once, on the transcription state (take_spectrogram): the
// language readings of the take's stretches read their parts of it on the language state, and the
// decoding of the whole take decodes from it.
class LibraryModel {
public:
    virtual ~LibraryModel() = default;
    // Computes the take's spectrogram on the transcription state and keeps it until the next one, or
    // until that state transcribes other samples. The error is the library's text.
    virtual std::expected<void, std::string> take_spectrogram(std::span<const float> take, int threads) = 0;
    // Language detection on the language state over the part of the take's spectrogram that the
    // samples [start, start + length) of the take cover: one entry per language id that has a code,
    // in the library's id order. The error is the library's text.
    virtual std::expected<std::vector<LanguageProbability>, std::string> detect_language(std::size_t start,
                                                                                         std::size_t length,
                                                                                         int threads) = 0;
    // Language detection on the transcription state over the encode that decoding the whole take
    // from its spectrogram at audio_ctx starts with (the take's frames, then silence): the encode
    // runs here with `threads` threads, the decoder step that reads the language with
    // `language_threads`, and the next transcription from the take's spectrogram at that audio
    // context starts from this encode instead of computing it again. The same list as
    // detect_language. The error is the library's text.
    virtual std::expected<std::vector<LanguageProbability>, std::string> detect_language_of_take(
        int audio_ctx, int threads, int language_threads) = 0;
    // One full transcription on the given state; the segments in order.
    virtual std::expected<std::vector<LibrarySegment>, std::string> transcribe(WorkingState state,
                                                                               const DecodeSettings& settings,
                                                                               std::span<const float> samples) = 0;
};

// The bytes of a model, handed to the library in order from the first. The library reads them
// once and keeps none of them beyond the tensors it fills, so the model is never held twice.
class ModelReader {
public:
    virtual ~ModelReader() = default;
    // Fills `out` from the next bytes and says how many it filled: fewer only at the end of the
    // model or when reading failed (the reader remembers that; the load is then refused).
    virtual std::size_t read(std::span<char> out) = 0;
    virtual bool at_end() = 0;
};

struct LibraryLoadError {
    // Refused: the library did not take the model. State: a working state could not be made.
    enum class Kind { Refused, State };
    Kind kind;
    std::string text;
};

class SpeechLibrary {
public:
    virtual ~SpeechLibrary() = default;
    // Loads a model from its bytes on the processor only, and makes its two working states. The
    // bytes must have passed the model's digest check: the library trusts its input. The caller
    // proves afterwards that the bytes read were the checked ones and drops the model otherwise.
    virtual std::expected<std::unique_ptr<LibraryModel>, LibraryLoadError> load(ModelReader& bytes) = 0;
    // Whether the library has a language of this code.
    virtual bool knows_language(std::string_view code) const = 0;
};

struct WhisperTuning {
    // The temperature step of the library's fallback decoding; none keeps the library's default.
    // Random-weight test models set 0, because the fallback makes them many times slower.
    std::optional<float> temperature_inc;
};

std::shared_ptr<SpeechLibrary> whisper_library(WhisperTuning tuning = {});

}  // namespace velto::speech::engine
