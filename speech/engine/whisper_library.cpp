// The only place that calls whisper.cpp. Its failures come back as return codes; the text for a
// failure is the last error line the library logged, when there is one.
//
// ggml stops the whole process (abort) on some faults, for example a malformed model file that
// made it past the loader; no handler here or in the engine thread can catch that. This is why a
// model's bytes reach the library only after their digest matched the signed or shipped one.
#include <whisper.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>

#include "core/base/log.h"
#include "core/base/stop.h"
#include "speech/engine/silence_mel.h"
#include "speech/engine/speech_library.h"

// Added to the library's source by scripts/deps (scripts/whisper-additions.cpp): the spectrogram a
// working state holds, n_mel rows of n_len frames, none when it holds none; and a working state
// sized for encodes of at most audio_ctx positions, which starts with that audio context and holds
// no memory it does not use; and a language detection over the encode a transcription of the state's
// spectrogram at audio_ctx starts with, which that transcription then does not compute again.
extern "C" const float* velto_whisper_state_mel(whisper_state* state, int* n_len, int* n_mel);
extern "C" whisper_state* velto_whisper_init_state_for_audio_ctx(whisper_context* ctx, int audio_ctx);
extern "C" int velto_whisper_detect_language_encoded(whisper_context* ctx, whisper_state* state, int audio_ctx,
                                                     int encode_threads, int decode_threads, float* lang_probs);
// And a pool of compute threads made once, which the compute steps of the states it is given run on
// (the library otherwise makes threads for every step, and on two processors a new thread often
// shares the processor of the one that made it for the whole step, the two spinning in turns).
extern "C" ggml_threadpool* velto_whisper_threadpool_new(int n_threads);
extern "C" void velto_whisper_threadpool_free(ggml_threadpool* threadpool);
extern "C" void velto_whisper_state_set_threadpool(whisper_state* state, ggml_threadpool* threadpool);

namespace velto::speech::engine {
namespace {

constexpr std::string_view kTarget = "velto_speech";

// The library's last error line on this thread. Fixed in size and trivially destructible: mingw's
// run time may free a thread's storage before it destroys the thread's objects, so a thread_local
// that owns memory can crash a thread at its end.
struct LastLibraryError {
    std::array<char, 512> text;
    std::size_t size;
    void assign(std::string_view line) {
        size = std::min(line.size(), text.size());
        std::copy_n(line.data(), size, text.data());
    }
    bool empty() const { return size == 0; }
    void clear() { size = 0; }
    std::string str() const { return std::string(text.data(), size); }
};
thread_local LastLibraryError last_library_error{};

// The library asks both before the encoder and between its compute steps.
bool stop_asked(void* token) { return static_cast<const core::base::StopToken*>(token)->stop_requested(); }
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
        text += ": " + last_library_error.str();
        last_library_error.clear();
    }
    return text;
}

class WhisperModel final : public LibraryModel {
public:
    WhisperModel(whisper_context* ctx, whisper_state* transcription, whisper_state* language, int language_capacity,
                 const WhisperTuning& tuning)
        : ctx_(ctx),
          transcription_(transcription),
          language_(language),
          tuning_(tuning),
          language_capacity_(language_capacity),
          language_audio_ctx_(language_capacity) {}
    ~WhisperModel() override {
        whisper_free_state(language_);
        whisper_free_state(transcription_);
        whisper_free(ctx_);
        if (pool_) velto_whisper_threadpool_free(pool_);
    }

    std::expected<void, std::string> take_spectrogram(std::span<const float> take, int threads) override {
        last_library_error.clear();
        take_.reset();
        if (take.empty()) return std::unexpected(std::string("no samples for the spectrogram"));
        if (whisper_pcm_to_mel_with_state(ctx_, transcription_, take.data(), static_cast<int>(take.size()), threads) !=
            0)
            return std::unexpected(library_text("the spectrogram could not be computed"));
        take_ = std::span<const float>(take);
        return {};
    }

    std::expected<std::vector<LanguageProbability>, std::string> detect_language(std::size_t start, std::size_t length,
                                                                                 int threads) override {
        last_library_error.clear();
        int n_len = 0;
        int n_mel = 0;
        const float* mel = take_ ? velto_whisper_state_mel(transcription_, &n_len, &n_mel) : nullptr;
        if (!mel || n_len <= 0 || start >= take_->size() || length > take_->size() - start)
            return std::unexpected(std::string("no spectrogram of the take to read the language from"));
        // The detection encodes the first two frames per audio context position (a frame every 160
        // samples, each reading the 200 before and the 200 after its place). The stretch's part is
        // the frames that read any of its samples; after them comes the value silence has in this
        // spectrogram (the library pads every input with 30 s of silence, so its last frame has it),
        // as in a spectrogram of the stretch alone. For a stretch that is the whole take this is the
        // very spectrogram of the stretch alone; otherwise the two differ only in the frames within
        // 200 samples of the stretch's ends and in the floor of the loudness scale (80 dB below the
        // loudest frame of the take, not of the stretch).
        const std::size_t width = static_cast<std::size_t>(language_audio_ctx_) * 2;
        const std::size_t frames_in_take = static_cast<std::size_t>(n_len);
        const std::size_t first = std::min(start / kFrameStep, frames_in_take);
        const std::size_t frames = std::min({width, (length + kFrameReach) / kFrameStep + 1, frames_in_take - first});
        const float silence = mel[frames_in_take - 1];
        window_.assign(width * static_cast<std::size_t>(n_mel), silence);
        for (std::size_t band = 0; band < static_cast<std::size_t>(n_mel); ++band) {
            const float* from = mel + band * frames_in_take + first;
            std::copy(from, from + frames, window_.begin() + static_cast<std::ptrdiff_t>(band * width));
        }
        if (whisper_set_mel_with_state(ctx_, language_, window_.data(), static_cast<int>(width), n_mel) != 0)
            return std::unexpected(library_text("the spectrogram could not be handed to the language state"));
        std::vector<float> probs(static_cast<std::size_t>(whisper_lang_max_id()) + 1, 0.0f);
        if (!pool_for(threads)) return std::unexpected(std::string("the compute threads could not be made"));
        if (whisper_lang_auto_detect_with_state(ctx_, language_, 0, threads, probs.data()) < 0)
            return std::unexpected(library_text("the language could not be detected"));
        return coded(probs);
    }

    std::expected<std::vector<LanguageProbability>, std::string> detect_language_of_take(
        int audio_ctx, int threads, int language_threads) override {
        last_library_error.clear();
        if (!take_) return std::unexpected(std::string("no spectrogram of the take to read the language from"));
        if (audio_ctx <= 0 || audio_ctx > whisper_model_n_audio_ctx(ctx_))
            return std::unexpected(fmt::format("the audio context {} is not between 1 and the model's {}", audio_ctx,
                                               whisper_model_n_audio_ctx(ctx_)));
        std::vector<float> probs(static_cast<std::size_t>(whisper_lang_max_id()) + 1, 0.0f);
        if (!pool_for(std::max(threads, language_threads)))
            return std::unexpected(std::string("the compute threads could not be made"));
        if (velto_whisper_detect_language_encoded(ctx_, transcription_, audio_ctx, threads, language_threads,
                                                  probs.data()) < 0)
            return std::unexpected(library_text("the language could not be detected"));
        return coded(probs);
    }

    std::expected<std::vector<LibrarySegment>, std::string> transcribe(WorkingState which, const DecodeSettings& s,
                                                                       std::span<const float> samples) override {
        last_library_error.clear();
        whisper_state* state = which == WorkingState::Language ? language_ : transcription_;
        // The language state has room for no more than its own audio context.
        if (which == WorkingState::Language && (s.audio_ctx <= 0 || s.audio_ctx > language_capacity_))
            return std::unexpected(
                fmt::format("the language state encodes at most {} positions, not {}", language_capacity_,
                            s.audio_ctx <= 0 ? "the model's whole audio context" : std::to_string(s.audio_ctx)));
        const bool from_take = which == WorkingState::Transcription && s.from_take_spectrogram;
        if (from_take && (!take_ || take_->data() != samples.data() || take_->size() != samples.size()))
            return std::unexpected(std::string("the transcription state holds no spectrogram of these samples"));
        // Samples of their own replace the take's spectrogram.
        if (which == WorkingState::Transcription && !from_take) take_.reset();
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
            void* token = const_cast<core::base::StopToken*>(&s.stop);
            p.abort_callback = stop_asked;
            p.abort_callback_user_data = token;
            p.encoder_begin_callback = encoder_may_begin;
            p.encoder_begin_callback_user_data = token;
        }
        const float* data = from_take ? nullptr : samples.data();
        int count = from_take ? 0 : static_cast<int>(samples.size());
        // Silence (the warm-up's) gets the log-mel frames the library would compute for it, known
        // without the computing; the library transcribes the frames of the samples, as it would.
        if (!from_take && samples.size() >= kFrameSize &&
            std::all_of(samples.begin(), samples.end(), [](float v) { return v == 0.0f; })) {
            const SilenceMel silent = silence_mel(samples.size());
            const int n_mel = whisper_model_n_mels(ctx_);
            const std::vector<float> mel(static_cast<std::size_t>(silent.frames) * static_cast<std::size_t>(n_mel),
                                         silent.value);
            if (whisper_set_mel_with_state(ctx_, state, mel.data(), silent.frames, n_mel) != 0)
                return std::unexpected(
                    library_text("the log-mel frames of silence could not be handed to the library"));
            p.duration_ms = silent.frames_of_samples * 10;
            data = nullptr;
            count = 0;
        }
        if (!pool_for(s.threads)) return std::unexpected(std::string("the compute threads could not be made"));
        if (const int rc = whisper_full_with_state(ctx_, state, p, data, count); rc != 0)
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
    // Whether both states compute on a pool with room for `threads` threads, made (or made larger) here.
    // Kept for the model's life: its threads sleep between compute steps, and a step of fewer threads
    // than the pool has runs on the first of them (the others wake, find nothing to do and sleep again).
    bool pool_for(int threads) {
        if (threads <= pool_threads_) return true;
        ggml_threadpool* pool = velto_whisper_threadpool_new(threads);
        if (!pool) return false;
        velto_whisper_state_set_threadpool(transcription_, pool);
        velto_whisper_state_set_threadpool(language_, pool);
        if (pool_) velto_whisper_threadpool_free(pool_);
        pool_ = pool;
        pool_threads_ = threads;
        return true;
    }

    // One entry per language id that has a code, in id order.
    static std::vector<LanguageProbability> coded(const std::vector<float>& probs) {
        std::vector<LanguageProbability> out;
        for (int id = 0; id < static_cast<int>(probs.size()); ++id) {
            if (const char* code = whisper_lang_str(id)) out.push_back({code, probs[static_cast<std::size_t>(id)]});
        }
        return out;
    }

    whisper_context* ctx_;
    whisper_state* transcription_;
    whisper_state* language_;
    WhisperTuning tuning_;
    // The largest audio context the language state was made for.
    int language_capacity_;
    // The audio context the language state encodes with: the one it was made for, then that of its
    // last transcription.
    int language_audio_ctx_;
    // The take whose spectrogram the transcription state holds, if it holds one.
    std::optional<std::span<const float>> take_;
    // The part of the take's spectrogram handed to the language state.
    std::vector<float> window_;
    // The compute threads of both states, and how many they are (the calling thread counted); none
    // until a step asks for more than one.
    ggml_threadpool* pool_ = nullptr;
    int pool_threads_ = 1;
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
        // The transcription state encodes up to the model's whole audio context; the language state
        // only ever the language reading's few seconds, and is made for them alone (a model with a
        // smaller audio context gets a state for all of it).
        whisper_state* transcription = velto_whisper_init_state_for_audio_ctx(ctx, whisper_model_n_audio_ctx(ctx));
        const int language_capacity = std::min(kLanguageAudioCtx, whisper_model_n_audio_ctx(ctx));
        whisper_state* language =
            transcription ? velto_whisper_init_state_for_audio_ctx(ctx, language_capacity) : nullptr;
        if (!language) {
            if (transcription) whisper_free_state(transcription);
            whisper_free(ctx);
            return std::unexpected(
                LibraryLoadError{LibraryLoadError::Kind::State, library_text("a working state could not be made")});
        }
        return std::make_unique<WhisperModel>(ctx, transcription, language, language_capacity, tuning_);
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
