// The only place that calls whisper.cpp. Its failures come back as return codes; the text for a
// failure is the last error line the library logged, when there is one.
//
// ggml stops the whole process (abort) on some faults, for example a malformed model file that
// made it past the loader; no handler here or in the engine thread can catch that. This is why a
// model's bytes reach the library only after their digest matched the signed or shipped one.
#include <whisper.h>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "core/base/log.h"
#include "speech/engine/speech_library.h"

namespace velto::speech::engine {
namespace {

constexpr std::string_view kTarget = "velto_speech";
// The library's spectrogram: a frame of 400 samples every 160 samples.
constexpr std::size_t kFrameSize = 400;
constexpr std::size_t kFrameStep = 160;

thread_local std::string last_library_error;

// The library asks both before the encoder and between its compute steps.
bool stop_asked(void* token) { return static_cast<const std::stop_token*>(token)->stop_requested(); }
bool encoder_may_begin(whisper_context*, whisper_state*, void* token) { return !stop_asked(token); }

void forward_library_log(ggml_log_level level, const char* text, void*) {
    if (!text) return;
    std::string_view line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) return;
    if (level == GGML_LOG_LEVEL_ERROR) last_library_error.assign(line);
    core::base::log_debug(kTarget, "whisper: {}", line);
}

std::size_t read_model(void* reader, void* out, std::size_t size) {
    auto* to = static_cast<char*>(out);
    const std::size_t got = static_cast<ModelReader*>(reader)->read({to, size});
    // The library does not check short reads: what it did not get is zeros, never stale memory.
    std::fill(to + got, to + size, '\0');
    return got;
}
bool model_at_end(void* reader) { return static_cast<ModelReader*>(reader)->at_end(); }

void install_library_log() {
    static std::once_flag once;
    std::call_once(once, [] { whisper_log_set(forward_library_log, nullptr); });
}

std::string library_text(std::string_view what) {
    std::string text(what);
    if (!last_library_error.empty()) {
        text += ": " + last_library_error;
        last_library_error.clear();
    }
    return text;
}

class WhisperModel final : public LibraryModel {
public:
    WhisperModel(whisper_context* ctx, whisper_state* transcription, whisper_state* language,
                 const WhisperTuning& tuning)
        : ctx_(ctx), transcription_(transcription), language_(language), tuning_(tuning) {}
    ~WhisperModel() override {
        whisper_free_state(language_);
        whisper_free_state(transcription_);
        whisper_free(ctx_);
    }

    std::expected<std::vector<LanguageProbability>, std::string> detect_language(std::span<const float> samples,
                                                                                 int threads) override {
        last_library_error.clear();
        // The detection encodes only the first two spectrogram frames per audio context position
        // (frames of 160 samples, each reading 400), so only those samples are transformed: a 30 s
        // stretch costs the spectrogram of its first 5.12 s, not of all of it.
        const int audio_ctx = language_audio_ctx_ > 0 ? language_audio_ctx_ : whisper_model_n_audio_ctx(ctx_);
        const std::size_t read = static_cast<std::size_t>(audio_ctx) * 2 * kFrameStep + (kFrameSize - kFrameStep);
        samples = samples.first(std::min(samples.size(), read));
        if (whisper_pcm_to_mel_with_state(ctx_, language_, samples.data(), static_cast<int>(samples.size()), threads) !=
            0)
            return std::unexpected(library_text("the spectrogram could not be computed"));
        std::vector<float> probs(static_cast<std::size_t>(whisper_lang_max_id()) + 1, 0.0f);
        if (whisper_lang_auto_detect_with_state(ctx_, language_, 0, threads, probs.data()) < 0)
            return std::unexpected(library_text("the language could not be detected"));
        std::vector<LanguageProbability> out;
        for (int id = 0; id < static_cast<int>(probs.size()); ++id) {
            if (const char* code = whisper_lang_str(id)) out.push_back({code, probs[static_cast<std::size_t>(id)]});
        }
        return out;
    }

    std::expected<std::vector<LibrarySegment>, std::string> transcribe(WorkingState which, const DecodeSettings& s,
                                                                       std::span<const float> samples) override {
        last_library_error.clear();
        whisper_state* state = which == WorkingState::Language ? language_ : transcription_;
        whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        p.greedy.best_of = 1;
        p.n_threads = s.threads;
        p.no_context = true;
        p.print_special = false;
        p.print_progress = false;
        p.print_realtime = false;
        p.print_timestamps = false;
        p.suppress_nst = true;
        p.language = s.language.c_str();
        p.audio_ctx = s.audio_ctx;
        p.initial_prompt = s.prompt.empty() ? nullptr : s.prompt.c_str();
        p.max_tokens = s.max_tokens;
        if (tuning_.temperature_inc) p.temperature_inc = *tuning_.temperature_inc;
        if (s.stop.stop_possible()) {
            // The library only reads the token through these callbacks, during this call.
            void* token = const_cast<std::stop_token*>(&s.stop);
            p.abort_callback = stop_asked;
            p.abort_callback_user_data = token;
            p.encoder_begin_callback = encoder_may_begin;
            p.encoder_begin_callback_user_data = token;
        }
        if (const int rc = whisper_full_with_state(ctx_, state, p, samples.data(), static_cast<int>(samples.size()));
            rc != 0)
            return std::unexpected(library_text(fmt::format("the transcription failed with code {}", rc)));
        // The state keeps the audio context of its last transcription for its language detections.
        if (which == WorkingState::Language) language_audio_ctx_ = s.audio_ctx;

        std::vector<LibrarySegment> out;
        const int segments = whisper_full_n_segments_from_state(state);
        for (int i = 0; i < segments; ++i) {
            LibrarySegment seg;
            const int tokens = whisper_full_n_tokens_from_state(state, i);
            for (int t = 0; t < tokens; ++t)
                seg.token_log_probabilities.push_back(whisper_full_get_token_data_from_state(state, i, t).plog);
            seg.no_speech_probability = whisper_full_get_segment_no_speech_prob_from_state(state, i);
            if (const char* text = whisper_full_get_segment_text_from_state(state, i)) seg.text = text;
            out.push_back(std::move(seg));
        }
        return out;
    }

private:
    whisper_context* ctx_;
    whisper_state* transcription_;
    whisper_state* language_;
    WhisperTuning tuning_;
    // The audio context the language state encodes with (0: the model's full context).
    int language_audio_ctx_ = 0;
};

class WhisperLibrary final : public SpeechLibrary {
public:
    explicit WhisperLibrary(WhisperTuning tuning) : tuning_(tuning) { install_library_log(); }

    std::expected<std::unique_ptr<LibraryModel>, LibraryLoadError> load(ModelReader& bytes) override {
        last_library_error.clear();
        whisper_context_params cp = whisper_context_default_params();
        cp.use_gpu = false;
        cp.flash_attn = false;
        cp.dtw_token_timestamps = false;
        // The library reads the tensors straight into their own memory through these calls.
        whisper_model_loader loader{};
        loader.context = &bytes;
        loader.read = read_model;
        loader.eof = model_at_end;
        loader.close = [](void*) {};
        whisper_context* ctx = whisper_init_with_params_no_state(&loader, cp);
        if (!ctx)
            return std::unexpected(LibraryLoadError{LibraryLoadError::Kind::Refused,
                                                    library_text("the recognition library refused the model")});
        whisper_state* transcription = whisper_init_state(ctx);
        whisper_state* language = transcription ? whisper_init_state(ctx) : nullptr;
        if (!language) {
            if (transcription) whisper_free_state(transcription);
            whisper_free(ctx);
            return std::unexpected(
                LibraryLoadError{LibraryLoadError::Kind::State, library_text("a working state could not be made")});
        }
        return std::make_unique<WhisperModel>(ctx, transcription, language, tuning_);
    }

    bool knows_language(std::string_view code) const override {
        if (code.empty() || code.find('\0') != std::string_view::npos) return false;
        return whisper_lang_id(std::string(code).c_str()) >= 0;
    }

private:
    WhisperTuning tuning_;
};

}  // namespace

std::shared_ptr<SpeechLibrary> whisper_library(WhisperTuning tuning) {
    return std::make_shared<WhisperLibrary>(tuning);
}

}  // namespace velto::speech::engine
