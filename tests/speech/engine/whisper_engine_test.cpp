// The engine on the real recognition library with a generated random-weight model: the text is
// noise, so these tests check the plumbing (loading, warm-up, language reading, decoding, refusal).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/base/encoding.h"
#include "core/base/log.h"
#include "speech/dictation/take_transcriber.h"
#include "speech/engine/engine_thread.h"
#include "speech/meeting/ondevice.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_whisper_model.h"

namespace velto::speech::engine {
namespace {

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

    std::shared_ptr<LocalSpeech> start_engine(std::shared_ptr<ModelSource> source) {
        // Two threads: the machine running the tests is shared, and ggml's threads spin.
        return start(
            std::move(source), std::make_shared<FixedProbe>(),
            EngineOptions{whisper_library({.temperature_inc = 0.0f}), &core::base::system_clock(), std::nullopt, 4});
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

TEST_F(WhisperEngineTest, MeetingWalkWithoutAModelAsksForTheModel) {
    auto engine = start_engine(std::make_shared<RecordingSource>(std::vector<ModelCandidate>{}));
    speech::meeting::EngineTranscriber pieces(*engine);
    const auto walked = speech::meeting::transcribe_pieces(tone_recording(), "en", pieces, [] { return false; });
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error(), speech::meeting::OnDeviceError::no_pc_model());
}

}  // namespace
}  // namespace velto::speech::engine
