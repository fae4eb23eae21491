/*
 * Stands between the transcription steps and the loaded model: library errors become engine
 * errors, probability lists become a language and a spread, and decoded segments become one
 * trimmed text. take_spectrogram has to run before a language reading and before a decode told to
 * use the take's spectrogram. read_take_language and decode both size the audio context with
 * audio_context_for, so for the same take the decode can start from the encode the reading left.
 */
#include "speech/engine/transcription_call.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <numeric>

#include "core/base/stop.h"
#include "core/base/unicode.h"
#include "speech/engine/silence_mel.h"

namespace velto::speech::engine {
namespace {

constexpr float kSwayMargin = 0.15f;
// A mean of -1.0 is a typical token probability of about 0.37.
constexpr float kDropMeanLogProbability = -1.0f;

bool favoured(std::string_view code) { return code == "de" || code == "en"; }

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const uint8_t*>(in.data());
    const int32_t n = static_cast<int32_t>(in.size());
    for (int32_t i = 0; i < n;) {
        const int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past the sequence itself, which is why the loop has no increment, and
        // makes c negative when the bytes are invalid.
        U8_NEXT(s, i, n, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(in.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

}  // namespace

// German or English wins over a slightly likelier language: fr 0.50 against de 0.36 gives de,
// against de 0.30 it stays fr. On equal probabilities the later entry wins, and an empty list
// gives "en".
std::string pick_language(const std::vector<LanguageProbability>& list) {
    if (list.empty()) return "en";
    const LanguageProbability* best = &list.front();
    const LanguageProbability* alt = nullptr;
    for (const auto& entry : list) {
        if (entry.probability >= best->probability) best = &entry;
        if (favoured(entry.code) && (!alt || entry.probability >= alt->probability)) alt = &entry;
    }
    if (favoured(best->code)) return best->code;
    if (alt && best->probability - alt->probability <= kSwayMargin) return alt->code;
    return best->code;
}

float language_spread(const std::vector<LanguageProbability>& list) {
    float spread = 0.0f;
    for (const auto& entry : list) {
        // Zero is skipped because 0 times log(0) is not a number and would spoil the sum.
        if (entry.probability > 0.0f) spread -= entry.probability * std::log(entry.probability);
    }
    return spread;
}

int audio_context_for(std::size_t samples) {
    const float seconds = static_cast<float>(samples) / 16'000.0f;
    if (seconds > 28.0f) return 0;
    // Fifty positions a second with one second to spare, rounded up to a multiple of 64: 5 s gives
    // 300, then 320. At 28 s the result is 1472; slightly longer takes would soon round up to
    // 1536, past Whisper's full context of 1500, hence the 0 above.
    const int a = static_cast<int>(std::ceil((seconds + 1.0f) * 50.0f));
    return (a + 63) / 64 * 64;
}

std::expected<void, SpeechError> take_spectrogram(LoadedEngine& engine, std::span<const float> take) {
    if (auto done = engine.model->take_spectrogram(take, engine.threads); !done)
        return std::unexpected(SpeechError::engine(done.error()));
    return {};
}

std::expected<LanguageReading, SpeechError> read_language(LoadedEngine& engine, std::size_t start, std::size_t length) {
    auto list = engine.model->detect_language(start, length, kLanguageThreads);
    if (!list) return std::unexpected(SpeechError::engine(list.error()));
    return LanguageReading{pick_language(*list), language_spread(*list)};
}

// One encode of the whole take cannot tell several stretches apart, so there must be exactly one.
// The take must also fit the language state's frames and have an audio context of at least 256,
// which admits about 2.84 to 5.1 s: 3 s gives 302 frames and 256, while 2 s gives only 192.
bool reads_language_from_take_encode(std::size_t take_samples, const std::vector<core::audio::Stretch>& stretches) {
    if (stretches.size() != 1) return false;
    // The frames a language reading would read of a stretch as long as the take (read_language).
    const std::size_t frames = (take_samples + kFrameReach) / kFrameStep + 1;
    const int audio_ctx = audio_context_for(take_samples);
    return frames <= static_cast<std::size_t>(2 * kLanguageAudioCtx) && audio_ctx >= kLanguageAudioCtx;
}

std::expected<LanguageReading, SpeechError> read_take_language(LoadedEngine& engine, std::size_t take_samples) {
    auto list =
        engine.model->detect_language_of_take(audio_context_for(take_samples), engine.threads, kLanguageThreads);
    if (!list) return std::unexpected(SpeechError::engine(list.error()));
    return LanguageReading{pick_language(*list), language_spread(*list)};
}

std::expected<std::string, SpeechError> decode(LoadedEngine& engine, std::span<const float> samples,
                                               std::string_view language, std::string_view prompt, LanguageDoubt doubt,
                                               core::base::StopToken stop, Spectrogram spectrogram) {
    // Both texts go to the library as C strings: a NUL would silently cut them, and a code the
    // library does not know would be decoded as some other language.
    if (language.find('\0') != std::string_view::npos || !engine.library || !engine.library->knows_language(language))
        return std::unexpected(SpeechError::engine(fmt::format("unknown language code \"{}\"", language)));
    if (prompt.find('\0') != std::string_view::npos)
        return std::unexpected(SpeechError::engine("the prompt holds a NUL character"));
    if (samples.empty()) return std::unexpected(SpeechError::engine("no samples to transcribe"));

    DecodeSettings settings;
    settings.threads = engine.threads;
    settings.language = std::string(language);
    settings.prompt = std::string(prompt);
    settings.audio_ctx = audio_context_for(samples.size());
    settings.stop = stop;
    settings.from_take_spectrogram = spectrogram == Spectrogram::OfTheTake;
    auto segments = engine.model->transcribe(WorkingState::Transcription, settings, samples);
    // Whatever the library made of a stopped decoding, it is not the take's text.
    if (stop.stop_requested()) return std::unexpected(SpeechError::stopped());
    // A requested stop was answered above, so it is not reported as an engine failure here.
    if (!segments) return std::unexpected(SpeechError::engine(segments.error()));

    // In doubt, a weaker sign of silence is enough: a segment at 0.4 with a mean of -1.2 is
    // dropped, but kept when the language is sure.
    const float no_speech_threshold = doubt == LanguageDoubt::Yes ? 0.35f : 0.6f;
    std::string transcript;
    for (const auto& seg : *segments) {
        const auto& lp = seg.token_log_probabilities;
        if (!lp.empty()) {
            const float mean = std::accumulate(lp.begin(), lp.end(), 0.0f) / static_cast<float>(lp.size());
            // Both signs are needed, so a segment with confident tokens stays even at a high
            // no-speech probability. One without tokens has no mean and is kept untested.
            if (seg.no_speech_probability >= no_speech_threshold && mean < kDropMeanLogProbability) continue;
        }
        if (!seg.text) return std::unexpected(SpeechError::engine("the library gave a segment without text"));
        transcript += utf8_lossy(*seg.text);
    }
    // The result may be empty when nothing was kept; that is a success, not an error.
    return std::string(core::base::trim_white(transcript));
}

}  // namespace velto::speech::engine
