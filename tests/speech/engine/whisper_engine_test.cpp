// The engine on the real recognition library with a generated random-weight model: the text is
// noise, so these tests check the plumbing (loading, warm-up, language reading, decoding, refusal).
#include <gtest/gtest.h>

#include <whisper.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <set>

#include "core/base/encoding.h"
#include "core/base/log.h"
#include "speech/dictation/take_transcriber.h"
#include "speech/engine/engine_thread.h"
#include "speech/engine/silence_mel.h"
#include "speech/engine/transcription_call.h"
#include "speech/meeting/ondevice.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_whisper_model.h"

// Added to the library by scripts/deps: the spectrogram a working state holds, a working state made
// for an audio context, and a language detection whose encode the next transcription starts from.
extern "C" const float* velto_whisper_state_mel(whisper_state* state, int* n_len, int* n_mel);
extern "C" whisper_state* velto_whisper_init_state_for_audio_ctx(whisper_context* ctx, int audio_ctx);
extern "C" int velto_whisper_detect_language_encoded(whisper_context* ctx, whisper_state* state, int audio_ctx,
                                                     int encode_threads, int decode_threads, float* lang_probs);

namespace velto::speech::engine {
namespace {

// The threads of the library's own calls and of the model's here: one. The machine running the tests
// is shared (under CI two processors run every test at once), and ggml's threads spin at every
// operation: two of them beside other busy tests took turns a scheduler slice at a time, and one
// shard of these tests took 189 s instead of 20. ggml computes the same with any number of threads;
// the engine's own take runs on its two threads (or fewer when the processors are busy), and
// ATakesComputeStepsRunOnThreadsTheModelKeeps holds it to two.
constexpr int kLibraryThreads = 1;

class FixedProbe final : public MemoryProbe {
public:
    std::optional<MemoryStatus> memory_status() const override { return MemoryStatus{16ull << 30, 8ull << 30}; }
};

class RecordingSource final : public ModelSource {
public:
    explicit RecordingSource(std::vector<ModelCandidate> list) : list_(std::move(list)) {}
    std::vector<ModelCandidate> candidates() override { return list_; }
    void reject(const ModelCandidate& c) override {
        std::lock_guard lk(mu_);
        rejected_.push_back(c);
    }
    std::vector<ModelCandidate> rejected() {
        std::lock_guard lk(mu_);
        return rejected_;
    }

private:
    std::vector<ModelCandidate> list_;
    std::mutex mu_;
    std::vector<ModelCandidate> rejected_;
};

// The samples of a 16-bit PCM WAV file, as floats.
std::vector<float> read_wav(const std::filesystem::path& path) {
    const std::string bytes = test::read_text(path);
    std::vector<float> out;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            for (std::size_t i = at + 8; i + 1 < at + 8 + size && i + 1 < bytes.size(); i += 2) {
                std::int16_t v;
                std::memcpy(&v, bytes.data() + i, 2);
                out.push_back(static_cast<float>(v) / 32768.0f);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// The model's bytes as the library reads them.
class BytesReader final : public ModelReader {
public:
    explicit BytesReader(const std::string& bytes) : bytes_(bytes) {}
    std::size_t read(std::span<char> out) override {
        const std::size_t n = std::min(out.size(), bytes_.size() - at_);
        std::memcpy(out.data(), bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    bool at_end() override { return at_ == bytes_.size(); }

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

// A voice-like sound whose pitch wanders, loud throughout.
std::vector<float> voice(std::size_t samples) {
    std::vector<float> s(samples);
    double phase = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / 16'000.0;
        phase += 2 * M_PI * (140.0 + 40.0 * std::sin(2 * M_PI * 0.7 * t)) / 16'000.0;
        s[i] = static_cast<float>(0.2 * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.3 * std::sin(3 * phase)));
    }
    return s;
}

class WhisperEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new test::TempDir("velto-whisper");
        model = new std::string(test::tiny_whisper_model());
        test::write_text(*dir / "model.bin", *model);
    }
    static void TearDownTestSuite() {
        delete model;
        delete dir;
    }
    static inline test::TempDir* dir = nullptr;
    static inline std::string* model = nullptr;

    // The model loaded by the library alone, on the processor; the engine loads it without flash
    // attention.
    static whisper_context* library_alone(bool flash_attn = true) {
        whisper_context_params cp = whisper_context_default_params();
        cp.use_gpu = false;
        cp.flash_attn = flash_attn;
        std::string bytes = *model;
        return whisper_init_from_buffer_with_params_no_state(bytes.data(), bytes.size(), cp);
    }

    // Two threads at most: the machine running the tests is shared, and ggml's threads spin (a take
    // runs on fewer when the processors are busy, unless `times` says otherwise).
    std::shared_ptr<LocalSpeech> start_engine(std::shared_ptr<ModelSource> source,
                                              std::optional<ProcessorMeter::Read> times = std::nullopt) {
        return start(std::move(source), std::make_shared<FixedProbe>(),
                     EngineOptions{whisper_library({.temperature_inc = 0.0f}), &core::base::system_clock(),
                                   std::nullopt, 4, std::move(times)});
    }
};

TEST_F(WhisperEngineTest, WavTakeBecomesATranscription) {
    const auto wav = *dir / "take.wav";
    const std::string make = "sox -n -r 16000 -c 1 -b 16 '" + wav.string() + "' synth 1.5 sine 300 pad 0.4 0.4";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "sox is not installed";
    const auto samples = read_wav(wav);
    ASSERT_EQ(samples.size(), 36'800u);

    velto::test::LogCapture logs;
    auto engine = start_engine(std::make_shared<RecordingSource>(
        std::vector<ModelCandidate>{{*dir / "model.bin", core::base::sha256_hex(*model), 1}}));
    engine->prepare();

    const auto automatic = engine->transcribe({samples, {"Anna", "Berlin"}, std::nullopt}).get();
    ASSERT_TRUE(automatic) << automatic.error().display();
    EXPECT_EQ(automatic->language, "en");  // the generated model is certain of English
    EXPECT_FALSE(automatic->text.empty());
    EXPECT_TRUE(automatic->parts.empty());
    EXPECT_TRUE(logs.contains("speech engine ready in"));
    EXPECT_TRUE(logs.contains(": en spread 0.00"));

    const auto given = engine->transcribe({samples, {}, "de"}).get();
    ASSERT_TRUE(given) << given.error().display();
    EXPECT_EQ(given->language, "de");
    EXPECT_FALSE(given->text.empty());
    EXPECT_TRUE(logs.contains("noise check: 1 stretch(es) read in"));

    const auto unknown = engine->transcribe({samples, {}, "klingon"}).get();
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind(), SpeechError::Kind::Engine);
}

TEST_F(WhisperEngineTest, OneSpectrogramOfTheTakeReadsAndDecodesAsTheLibraryDoesAlone) {
    // The library's own road for a 3 s take: a language state warmed up as loading warms it, its
    // spectrogram of the take and the language detection; and a decoding from the samples.
    whisper_context* ctx = library_alone();
    ASSERT_TRUE(ctx);
    whisper_state* alone = whisper_init_state(ctx);
    whisper_full_params warm = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    warm.n_threads = kLibraryThreads;
    warm.language = "en";
    warm.audio_ctx = 256;
    warm.max_tokens = 1;
    warm.temperature_inc = 0.0f;
    const std::vector<float> silence(8'000, 0.0f);
    ASSERT_EQ(whisper_full_with_state(ctx, alone, warm, silence.data(), static_cast<int>(silence.size())), 0);
    std::vector<std::pair<std::string, std::vector<float>>> want_warm;
    for (int i = 0; i < whisper_full_n_segments_from_state(alone); ++i) {
        want_warm.push_back({whisper_full_get_segment_text_from_state(alone, i), {}});
        for (int t = 0; t < whisper_full_n_tokens_from_state(alone, i); ++t)
            want_warm.back().second.push_back(whisper_full_get_token_data_from_state(alone, i, t).plog);
    }
    const auto take = voice(48'000);
    ASSERT_EQ(whisper_pcm_to_mel_with_state(ctx, alone, take.data(), static_cast<int>(take.size()), kLibraryThreads),
              0);
    std::vector<float> want(static_cast<std::size_t>(whisper_lang_max_id()) + 1);
    ASSERT_GE(whisper_lang_auto_detect_with_state(ctx, alone, 0, kLibraryThreads, want.data()), 0);
    whisper_full_params decode_alone = warm;
    decode_alone.greedy.best_of = 1;
    decode_alone.no_context = true;
    decode_alone.suppress_nst = true;
    decode_alone.audio_ctx = 192;
    decode_alone.max_tokens = 0;
    ASSERT_EQ(whisper_full_with_state(ctx, alone, decode_alone, take.data(), static_cast<int>(take.size())), 0);
    std::vector<std::vector<float>> want_tokens;
    for (int i = 0; i < whisper_full_n_segments_from_state(alone); ++i) {
        want_tokens.emplace_back();
        for (int t = 0; t < whisper_full_n_tokens_from_state(alone, i); ++t)
            want_tokens.back().push_back(whisper_full_get_token_data_from_state(alone, i, t).plog);
    }
    whisper_free_state(alone);
    whisper_free(ctx);

    // The engine's road: one spectrogram of the take on the transcription state, read on the other.
    auto library = whisper_library({.temperature_inc = 0.0f});
    BytesReader reader(*model);
    auto loaded = library->load(reader);
    ASSERT_TRUE(loaded);
    auto& m = **loaded;
    DecodeSettings warm_up{.threads = kLibraryThreads, .language = "en", .audio_ctx = 256, .max_tokens = 1};
    // The warm-up hands the library the spectrogram of silence it knows: the same transcription.
    const auto warmed = m.transcribe(WorkingState::Language, warm_up, silence);
    ASSERT_TRUE(warmed) << warmed.error();
    ASSERT_EQ(warmed->size(), want_warm.size());
    for (std::size_t i = 0; i < want_warm.size(); ++i) {
        EXPECT_EQ((*warmed)[i].text, want_warm[i].first);
        EXPECT_EQ((*warmed)[i].token_log_probabilities, want_warm[i].second);
    }
    // The language state has room for that audio context only: a wider one is refused, not run.
    for (const int wider : {0, 320}) {
        DecodeSettings wide = warm_up;
        wide.audio_ctx = wider;
        EXPECT_FALSE(m.transcribe(WorkingState::Language, wide, silence)) << wider;
    }
    ASSERT_TRUE(m.take_spectrogram(take, kLibraryThreads));
    const auto got = m.detect_language(0, take.size(), kLibraryThreads);
    ASSERT_TRUE(got) << got.error();
    std::size_t compared = 0;
    for (const auto& entry : *got) {
        EXPECT_EQ(entry.probability, want[static_cast<std::size_t>(whisper_lang_id(entry.code.c_str()))]) << entry.code;
        ++compared;
    }
    EXPECT_GT(compared, 90u);
    // A stretch's part: at most what the detection reads, whatever the stretch's length.
    EXPECT_TRUE(m.detect_language(16'000, 32'000, kLibraryThreads));
    EXPECT_FALSE(m.detect_language(16'000, 32'001, kLibraryThreads));  // past the take's end

    DecodeSettings decode{.threads = kLibraryThreads, .language = "en", .audio_ctx = 192};
    decode.from_take_spectrogram = true;
    const auto from_take = m.transcribe(WorkingState::Transcription, decode, take);
    ASSERT_TRUE(from_take) << from_take.error();
    // Decoding from the samples replaces the take's spectrogram: it is not there to decode from after.
    decode.from_take_spectrogram = false;
    const auto from_samples = m.transcribe(WorkingState::Transcription, decode, take);
    ASSERT_TRUE(from_samples) << from_samples.error();
    ASSERT_EQ(from_take->size(), from_samples->size());
    ASSERT_EQ(from_take->size(), want_tokens.size());
    for (std::size_t i = 0; i < from_take->size(); ++i) {
        EXPECT_EQ((*from_take)[i].text, (*from_samples)[i].text);
        EXPECT_EQ((*from_take)[i].token_log_probabilities, (*from_samples)[i].token_log_probabilities);
        EXPECT_EQ((*from_take)[i].token_log_probabilities, want_tokens[i]);
    }
    decode.from_take_spectrogram = true;
    EXPECT_FALSE(m.transcribe(WorkingState::Transcription, decode, take));
    EXPECT_FALSE(m.detect_language(0, take.size(), kLibraryThreads));
}

TEST_F(WhisperEngineTest, ALanguageReadFromTheTakesEncodeIsTheLibrarysAndTheDecodingStartsFromIt) {
    // The library alone: the language of a 4.5 s take detected at its audio context 320, on a state
    // of its own that nothing has decoded on.
    const auto take = voice(72'000);
    whisper_context* ctx = library_alone(false);
    ASSERT_TRUE(ctx);
    whisper_state* alone = velto_whisper_init_state_for_audio_ctx(ctx, 320);
    ASSERT_TRUE(alone);
    ASSERT_EQ(whisper_pcm_to_mel_with_state(ctx, alone, take.data(), static_cast<int>(take.size()), kLibraryThreads),
              0);
    std::vector<float> want(static_cast<std::size_t>(whisper_lang_max_id()) + 1);
    ASSERT_GE(whisper_lang_auto_detect_with_state(ctx, alone, 0, kLibraryThreads, want.data()), 0);
    whisper_free_state(alone);
    whisper_free(ctx);

    auto library = whisper_library({.temperature_inc = 0.0f});
    BytesReader reader(*model);
    auto loaded = library->load(reader);
    ASSERT_TRUE(loaded);
    auto& m = **loaded;
    EXPECT_FALSE(m.detect_language_of_take(320, kLibraryThreads, kLibraryThreads)) << "no take yet";
    ASSERT_TRUE(m.take_spectrogram(take, kLibraryThreads));
    for (const int outside : {0, -1, 1501})
        EXPECT_FALSE(m.detect_language_of_take(outside, kLibraryThreads, kLibraryThreads)) << outside;
    const auto got = m.detect_language_of_take(320, kLibraryThreads, kLibraryThreads);
    ASSERT_TRUE(got) << got.error();
    // The same to within rounding (the two states' buffers are sized for different audio contexts),
    // and so the same language and spread.
    std::size_t compared = 0;
    std::vector<LanguageProbability> alone_list;
    for (const auto& entry : *got) {
        const float expected = want[static_cast<std::size_t>(whisper_lang_id(entry.code.c_str()))];
        EXPECT_NEAR(entry.probability, expected, 1e-4f * expected) << entry.code;
        alone_list.push_back({entry.code, expected});
        ++compared;
    }
    EXPECT_GT(compared, 90u);
    EXPECT_EQ(pick_language(*got), pick_language(alone_list));
    EXPECT_NEAR(language_spread(*got), language_spread(alone_list), 1e-4f);

    // The take's decoding from its spectrogram then runs from that encode.
    DecodeSettings from_take{.threads = kLibraryThreads, .language = "en", .audio_ctx = 320};
    from_take.from_take_spectrogram = true;
    const auto decoded = m.transcribe(WorkingState::Transcription, from_take, take);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_FALSE(decoded->empty());
}

// The library calls back once after every encode and every decoder step; a transcription that
// starts from the reading's encode calls back once less than one that encodes for itself. (The
// random-weight model's text is the same for any sound, so the calls are what tells them apart.)
bool count_call(void* calls) {
    ++*static_cast<int*>(calls);
    return false;
}

TEST_F(WhisperEngineTest, ATranscriptionStartsFromTheReadingsEncodeOnlyOfTheSameSpectrogramAndAudioContext) {
    const auto take = voice(72'000);
    const auto other = voice(64'000);
    whisper_context* ctx = library_alone(false);
    ASSERT_TRUE(ctx);
    whisper_state* state = velto_whisper_init_state_for_audio_ctx(ctx, whisper_model_n_audio_ctx(ctx));
    ASSERT_TRUE(state);
    std::vector<float> probs(static_cast<std::size_t>(whisper_lang_max_id()) + 1);
    // Callbacks of a transcription at audio_ctx from the spectrogram the state holds.
    const auto calls_of_transcription = [&](int audio_ctx) {
        int calls = 0;
        whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        p.n_threads = kLibraryThreads;
        p.language = "en";
        p.greedy.best_of = 1;
        p.no_context = true;
        p.temperature_inc = 0.0f;
        p.audio_ctx = audio_ctx;
        p.abort_callback = count_call;
        p.abort_callback_user_data = &calls;
        EXPECT_EQ(whisper_full_with_state(ctx, state, p, nullptr, 0), 0);
        return calls;
    };
    const auto spectrogram_of = [&](const std::vector<float>& samples) {
        ASSERT_EQ(whisper_pcm_to_mel_with_state(ctx, state, samples.data(), static_cast<int>(samples.size()),
                                                kLibraryThreads),
                  0);
    };
    const auto read_at = [&](int audio_ctx) {
        ASSERT_GE(velto_whisper_detect_language_encoded(ctx, state, audio_ctx, kLibraryThreads, 1, probs.data()), 0);
    };
    spectrogram_of(take);
    const int take320 = calls_of_transcription(320);
    const int take384 = calls_of_transcription(384);
    spectrogram_of(other);
    const int other320 = calls_of_transcription(320);
    ASSERT_GT(take320, 1);

    spectrogram_of(take);
    read_at(320);
    EXPECT_EQ(calls_of_transcription(320), take320 - 1) << "starts from the reading's encode";
    EXPECT_EQ(calls_of_transcription(320), take320) << "the encode serves one transcription";
    read_at(320);
    EXPECT_EQ(calls_of_transcription(384), take384) << "another audio context";
    read_at(320);
    spectrogram_of(other);
    EXPECT_EQ(calls_of_transcription(320), other320) << "another spectrogram";
    // The spectrogram handed back as it is: the library then transcribes its padding too.
    int n_len = 0;
    int n_mel = 0;
    const float* mel = velto_whisper_state_mel(state, &n_len, &n_mel);
    const std::vector<float> same(mel, mel + static_cast<std::ptrdiff_t>(n_len) * n_mel);
    const auto hand_over = [&] { ASSERT_EQ(whisper_set_mel_with_state(ctx, state, same.data(), n_len, n_mel), 0); };
    hand_over();
    const int handed320 = calls_of_transcription(320);
    read_at(320);
    EXPECT_EQ(calls_of_transcription(320), handed320 - 1) << "starts from the reading's encode";
    read_at(320);
    hand_over();
    EXPECT_EQ(calls_of_transcription(320), handed320) << "a spectrogram handed over, even the same";
    read_at(320);
    ASSERT_GE(whisper_lang_auto_detect_with_state(ctx, state, 0, kLibraryThreads, probs.data()), 0);
    EXPECT_EQ(calls_of_transcription(320), handed320) << "an encode in between";

    // Audio contexts outside the model's, and a state without a spectrogram, are refused.
    for (const int outside : {0, -3, whisper_model_n_audio_ctx(ctx) + 1})
        EXPECT_EQ(velto_whisper_detect_language_encoded(ctx, state, outside, kLibraryThreads, 1, probs.data()), -1)
            << outside;
    whisper_state* fresh = velto_whisper_init_state_for_audio_ctx(ctx, 320);
    EXPECT_EQ(velto_whisper_detect_language_encoded(ctx, fresh, 320, kLibraryThreads, 1, probs.data()), -2);
    whisper_free_state(fresh);
    whisper_free_state(state);
    whisper_free(ctx);
}

TEST_F(WhisperEngineTest, SilenceHasTheSpectrogramTheLibraryComputes) {
    whisper_context* ctx = library_alone();
    ASSERT_TRUE(ctx);
    whisper_state* state = whisper_init_state(ctx);
    ASSERT_TRUE(state);
    // One frame's samples, the warm-up's half second, lengths between frames, a few seconds.
    for (const std::size_t samples : {400u, 8'000u, 8'001u, 8'159u, 48'000u}) {
        const std::vector<float> zeros(samples, 0.0f);
        ASSERT_EQ(whisper_pcm_to_mel_with_state(ctx, state, zeros.data(), static_cast<int>(samples), kLibraryThreads),
                  0);
        int frames = 0;
        int bands = 0;
        const float* mel = velto_whisper_state_mel(state, &frames, &bands);
        ASSERT_TRUE(mel);
        const SilenceMel known = silence_mel(samples);
        EXPECT_EQ(frames, known.frames) << samples;
        EXPECT_EQ(whisper_n_len_from_state(state), known.frames_of_samples) << samples;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * static_cast<std::size_t>(bands); ++i)
            differing += std::bit_cast<std::uint32_t>(mel[i]) != std::bit_cast<std::uint32_t>(known.value);
        EXPECT_EQ(differing, 0u) << samples;
    }
    whisper_free_state(state);
    whisper_free(ctx);
}

TEST_F(WhisperEngineTest, DamagedModelsNeverReachTheLibrary) {
    std::string corrupt = *model;
    corrupt[corrupt.size() / 2] ^= 0x55;
    // Cut inside the settings block: the library would abort the process on this one.
    const std::string truncated = model->substr(0, 20);
    test::write_text(*dir / "corrupt.bin", corrupt);
    test::write_text(*dir / "truncated.bin", truncated);
    const std::string digest = core::base::sha256_hex(*model);
    auto source = std::make_shared<RecordingSource>(std::vector<ModelCandidate>{
        {*dir / "corrupt.bin", digest, 3}, {*dir / "truncated.bin", digest, 2}, {*dir / "model.bin", digest + "0", 1}});
    auto engine = start_engine(source);
    const auto r = engine->transcribe({std::vector<float>(16'000, 0.3f), {}, "en"}).get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "speech model unavailable: not the shipped model");
    EXPECT_EQ(source->rejected().size(), 3u);
}

TEST_F(WhisperEngineTest, ModelTheLibraryRefusesIsRejectedAtTheThirdFailure) {
    const std::string garbage = "this is not a speech model at all";
    test::write_text(*dir / "garbage.bin", garbage);
    const ModelCandidate update{*dir / "garbage.bin", core::base::sha256_hex(garbage), 5};
    auto source = std::make_shared<RecordingSource>(std::vector<ModelCandidate>{update});
    auto engine = start_engine(source);
    for (int i = 1; i <= 3; ++i) {
        const auto r = engine->transcribe({std::vector<float>(16'000, 0.3f), {}, "en"}).get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), SpeechError::Kind::ModelUnavailable);
        EXPECT_TRUE(r.error().payload().starts_with("the recognition library refused the model"));
        EXPECT_EQ(source->rejected().size(), i < 3 ? 0u : 1u) << i;
    }
}

// 400 ms of quiet, 1.5 s of a 300 Hz tone, 400 ms of quiet: 16 kHz signed samples.
std::vector<std::int16_t> tone_recording() {
    std::vector<std::int16_t> pcm(6'400, 0);
    for (int i = 0; i < 24'000; ++i)
        pcm.push_back(static_cast<std::int16_t>(std::lround(20'000.0 * std::sin(2.0 * M_PI * 300.0 * i / 16'000.0))));
    pcm.resize(pcm.size() + 6'400, 0);
    return pcm;
}

// Both roads that run on this PC end in text on the real library: a dictation take through the
// dictionary and the text pipeline, and a meeting walked piece by piece into an import body.
TEST_F(WhisperEngineTest, TakeAndMeetingRoadsEndInText) {
    auto engine = start_engine(std::make_shared<RecordingSource>(
        std::vector<ModelCandidate>{{*dir / "model.bin", core::base::sha256_hex(*model), 1}}));
    const auto pcm = tone_recording();
    std::vector<float> samples;
    for (const auto v : pcm) samples.push_back(static_cast<float>(v) / 32768.0f);

    const core::dictionary::Dictionary dictionary;
    const speech::dictation::PersonDictionary person(dictionary);
    const auto take = speech::dictation::transcribe_take(samples, std::nullopt, *engine, person, std::nullopt,
                                                         core::text::CleanupLevel::Standard);
    ASSERT_TRUE(take) << take.error().display();
    EXPECT_EQ(take->language, "en");
    EXPECT_GT(take->transcribe_ms, 0u);

    speech::meeting::EngineTranscriber pieces(*engine);
    const auto walked = speech::meeting::transcribe_pieces(pcm, std::nullopt, pieces, [] { return false; });
    ASSERT_TRUE(walked);
    EXPECT_EQ(walked->language, "en");
    ASSERT_EQ(walked->segments.size(), 1u);  // the recording fits one piece
    EXPECT_EQ(walked->segments[0].startMs, 0u);
    EXPECT_EQ(walked->segments[0].endMs, 2'300u);
    const auto body = speech::meeting::import_body({"Weekly", "m-1", std::uint64_t{1}, 2'300}, *walked);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["localModel"]["model"], "pc-speech-model-v1");
    EXPECT_EQ((*body)["languageCode"], "en");
    EXPECT_EQ((*body)["transcript"]["text"], walked->segments[0].text);
}

// The ids of this process's threads now; none where the system does not list them.
std::set<std::string> live_threads() {
    std::set<std::string> ids;
    std::error_code err;
    for (std::filesystem::directory_iterator it("/proc/self/task", err), end; !err && it != end; it.increment(err))
        ids.insert(it->path().filename().string());
    return ids;
}

TEST_F(WhisperEngineTest, ATakesComputeStepsRunOnThreadsTheModelKeeps) {
    // ggml's threads wait for each other by spinning, and a thread made new may start on the
    // processor of the one that made it and stay there: a take whose every step (some thirty for
    // these 5 s) had threads of its own could run them in turns on one processor. Only the
    // spectrogram, which does not spin, has a helper thread of its own.
    if (live_threads().empty()) GTEST_SKIP() << "the system does not list a process's threads";
    // Processors that read as all free, so that every take runs on both threads.
    const auto all_free = []() -> std::optional<platform::ProcessorTimes> {
        const auto now = std::chrono::steady_clock::now();
        return platform::ProcessorTimes{4 * now.time_since_epoch(), {}, now};
    };
    auto engine = start_engine(std::make_shared<RecordingSource>(std::vector<ModelCandidate>{
                                   {*dir / "model.bin", core::base::sha256_hex(*model), 1}}),
                               all_free);
    const auto take = voice(5 * 16'000);
    // The first take loads the model and makes what it keeps.
    ASSERT_TRUE(engine->transcribe({take, {}, "en"}).get());

    const auto kept = live_threads();
    std::set<std::string> made;
    auto pending = engine->transcribe({take, {}, "en"});
    // Between looks the test waits for the answer: a look that ran all the time would take a
    // processor from the spinning threads it counts.
    do {
        for (const auto& id : live_threads())
            if (!kept.contains(id)) made.insert(id);
    } while (pending.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready);
    const auto second = pending.get();
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_LE(made.size(), 1u) << "threads made for the take's compute steps";
}

TEST_F(WhisperEngineTest, MeetingWalkWithoutAModelAsksForTheModel) {
    auto engine = start_engine(std::make_shared<RecordingSource>(std::vector<ModelCandidate>{}));
    speech::meeting::EngineTranscriber pieces(*engine);
    const auto walked = speech::meeting::transcribe_pieces(tone_recording(), "en", pieces, [] { return false; });
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error(), speech::meeting::OnDeviceError::no_pc_model());
}

}  // namespace
}  // namespace velto::speech::engine
