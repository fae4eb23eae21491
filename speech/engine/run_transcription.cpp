/*
 * Turns one recorded take into text: silence is trimmed, the hints become a prompt, the model
 * computes the take's spectrogram, and given_language or automatic does the rest. Both read the
 * language of the take's stretches and use the spread of the probabilities to tell speech from
 * noise before decoding. The spectrogram must exist before those readings and before the whole
 * take is decoded. The decoding state holds it, so run-by-run decoding has to wait until the
 * readings are finished.
 */
#include "speech/engine/run_transcription.h"

#include <algorithm>
#include <chrono>

#include "core/audio/speech_stretches.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "speech/engine/transcription_call.h"

namespace velto::speech::engine {
namespace {

constexpr std::string_view kTarget = "velto_speech";
constexpr std::size_t kMaxStretches = 8;
// A spread is the entropy of the language probabilities in nats, so N equally likely languages
// give ln N: seven (1.95) still pass as speech, eight (2.08) count as noise.
constexpr float kNoiseSpread = 2.0f;
// Two equally likely languages (0.69) leave a reading sure, three (1.10) make it unsure.
constexpr float kUnsureSpread = 1.0f;

// Neighbouring stretches read as the same language, kept as one range of sample offsets into the
// trimmed take; end is one past the last sample.
struct LanguageRun {
    std::string language;
    std::size_t start = 0;
    std::size_t end = 0;
    bool unsure = false;
};

LanguageDoubt doubt_of(bool unsure) { return unsure ? LanguageDoubt::Yes : LanguageDoubt::No; }

long long ms_since(core::base::Clock& clock, core::base::Clock::steady_time t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - t0).count();
}

// The readings serve only as a noise check: the language they find is ignored, and the first
// stretch that looks like speech ends the loop.
std::expected<Transcription, SpeechError> given_language(LoadedEngine& engine, std::span<const float> trimmed,
                                                         const std::string& language, const std::string& prompt,
                                                         core::base::Clock& clock, core::base::StopToken stop) {
    const auto t0 = clock.steady_now();
    const auto stretches = core::audio::speech_stretches(trimmed, kMaxStretches);
    const bool from_take_encode = reads_language_from_take_encode(trimmed.size(), stretches);
    std::size_t read = 0;
    bool all_noise = true;
    for (const auto& s : stretches) {
        if (stop.stop_requested()) return std::unexpected(SpeechError::stopped());
        auto reading =
            from_take_encode ? read_take_language(engine, trimmed.size()) : read_language(engine, s.start, s.size());
        if (!reading) return std::unexpected(reading.error());
        ++read;
        if (reading->spread <= kNoiseSpread) {
            all_noise = false;
            break;
        }
    }
    core::base::log_info(kTarget, "noise check: {} stretch(es) read in {} ms", read, ms_since(clock, t0));
    // Without stretches all_noise is still true, so read > 0 sends such a take on to decoding;
    // automatic answers it with empty text.
    if (read > 0 && all_noise) return Transcription{"", language, {}};
    auto text = decode(engine, trimmed, language, prompt, LanguageDoubt::No, stop, Spectrogram::OfTheTake);
    if (!text) return std::unexpected(text.error());
    return Transcription{std::move(*text), language, {}};
}

std::expected<Transcription, SpeechError> automatic(LoadedEngine& engine, std::span<const float> trimmed,
                                                    const std::string& prompt, core::base::Clock& clock,
                                                    core::base::StopToken stop) {
    const auto t0 = clock.steady_now();
    const auto stretches = core::audio::speech_stretches(trimmed, kMaxStretches);
    const bool from_take_encode = reads_language_from_take_encode(trimmed.size(), stretches);
    std::vector<LanguageRun> runs;
    for (const auto& s : stretches) {
        if (stop.stop_requested()) return std::unexpected(SpeechError::stopped());
        auto reading =
            from_take_encode ? read_take_language(engine, trimmed.size()) : read_language(engine, s.start, s.size());
        if (!reading) return std::unexpected(reading.error());
        core::base::log_info(kTarget, "stretch of {} ms: {} spread {:.2f}", s.size() / 16, reading->code,
                             reading->spread);
        // A noise stretch does not end a run: German, noise, German becomes one run that spans the
        // noise.
        if (reading->spread > kNoiseSpread) continue;
        // A reading of de or en is not marked unsure however wide its spread, so decode keeps its
        // higher no-speech threshold for it.
        const bool unsure = reading->spread > kUnsureSpread && reading->code != "de" && reading->code != "en";
        if (!runs.empty() && runs.back().language == reading->code) {
            runs.back().end = s.end;
            runs.back().unsure = runs.back().unsure || unsure;
        } else {
            runs.push_back({reading->code, s.start, s.end, unsure});
        }
    }
    core::base::log_info(kTarget, "languages of {} stretch(es) read in {} ms", stretches.size(), ms_since(clock, t0));
    if (runs.empty()) return Transcription{"", std::nullopt, {}};

    const auto t1 = clock.steady_now();
    // Neighbouring runs differ in language, so this holds exactly when there is a single run.
    const bool one_language = std::all_of(runs.begin(), runs.end(),
                                          [&](const LanguageRun& r) { return r.language == runs.front().language; });
    if (one_language) {
        const bool unsure = std::any_of(runs.begin(), runs.end(), [](const LanguageRun& r) { return r.unsure; });
        auto text =
            decode(engine, trimmed, runs.front().language, prompt, doubt_of(unsure), stop, Spectrogram::OfTheTake);
        if (!text) return std::unexpected(text.error());
        core::base::log_info(kTarget, "decoded in one pass in {} ms", ms_since(clock, t1));
        return Transcription{std::move(*text), runs.front().language, {}};
    }

    // The overall language is the first run's, even if that run yields no text.
    Transcription out{"", runs.front().language, {}};
    for (const auto& run : runs) {
        // These samples are only a part of the take, so the take's spectrogram is not named as
        // their source. An error in one run discards the text gathered so far.
        auto text = decode(engine, trimmed.subspan(run.start, run.end - run.start), run.language, prompt,
                           doubt_of(run.unsure), stop);
        if (!text) return std::unexpected(text.error());
        if (text->empty()) continue;
        if (!out.parts.empty()) out.text += ' ';
        out.text += *text;
        // The text is moved away here, so it has to be appended to out.text first.
        out.parts.push_back({std::move(*text), run.language});
    }
    core::base::log_info(kTarget, "decoded in {} passes in {} ms", out.parts.size(), ms_since(clock, t1));
    return out;
}

}  // namespace

std::string prompt_from_hints(const std::vector<std::string>& hints) {
    std::string prompt;
    for (std::size_t i = 0; i < hints.size(); ++i) {
        if (i) prompt += ", ";
        prompt += hints[i];
    }
    // decode refuses a prompt that holds a NUL, so one such hint would otherwise fail the whole
    // take.
    std::erase(prompt, '\0');
    return prompt;
}

std::expected<Transcription, SpeechError> run_transcription(LoadedEngine& engine, const TranscribeRequest& request,
                                                            core::base::Clock& clock, core::base::StopToken stop) {
    const auto trimmed = core::audio::trim_silence(request.audio);
    if (trimmed.empty()) return Transcription{"", request.language, {}};
    const std::string prompt = prompt_from_hints(request.hints);
    // One spectrogram of the take: its stretches' language readings and its decoding in one pass read it.
    if (auto computed = take_spectrogram(engine, trimmed); !computed) return std::unexpected(computed.error());
    if (request.language) {
        // Outside text: made valid first, because the Unicode trim reads it character by character.
        const std::string valid = core::base::lossy_utf8(*request.language);
        const std::string_view code = core::base::trim_white(valid);
        // A code of nothing but white space counts as not given and falls through to automatic.
        if (!code.empty()) return given_language(engine, trimmed, std::string(code), prompt, clock, stop);
    }
    return automatic(engine, trimmed, prompt, clock, stop);
}

}  // namespace velto::speech::engine
