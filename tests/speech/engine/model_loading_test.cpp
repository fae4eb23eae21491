#include "speech/engine/model_loading.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/base/encoding.h"
#include "core/base/log.h"
#include "tests/speech/support/fake_speech_library.h"
#include "tests/support/fixed_random.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace velto::speech::engine {
namespace {

using namespace testing;

class ListSource final : public ModelSource {
public:
    std::vector<ModelCandidate> list;
    std::vector<ModelCandidate> rejected;
    std::vector<ModelCandidate> candidates() override { return list; }
    void reject(const ModelCandidate& c) override { rejected.push_back(c); }
};

constexpr ProcessorFeatures kCapable{true, true, true, true};

class ModelLoadingTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::shared_ptr<ListSource> source = std::make_shared<ListSource>();
    std::shared_ptr<FakeLibrary> lib = std::make_shared<FakeLibrary>();
    core::base::ManualClock clock;
    EngineState st{source, lib, &clock, kCapable, 4};

    ModelCandidate write_model(const std::string& name, const std::string& bytes, std::uint64_t version) {
        test::write_text(dir / name, bytes);
        return {dir / name, core::base::sha256_hex(bytes), version};
    }
};

TEST(EngineThreadsTest, HalfTheProcessorsWithinBounds) {
    for (auto [processors, threads] : {std::pair{0u, 2}, {1u, 1}, {2u, 2}, {5u, 2}, {6u, 3}, {16u, 8}, {64u, 8}})
        EXPECT_EQ(engine_threads(processors), threads) << processors;
}

TEST_F(ModelLoadingTest, ProcessorWithoutF16CIsRefusedBeforeAnythingElse) {
    st.processor.f16c = false;
    source->list = {write_model("model.bin", "weights", 1)};
    const auto r = load_engine(st);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "this processor cannot run the speech engine");
    EXPECT_EQ(lib->script->loads(), 0);
}

TEST_F(ModelLoadingTest, NoCandidateMeansNoModel) {
    const auto r = load_engine(st);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "speech model unavailable: no speech model on this PC");
}

TEST_F(ModelLoadingTest, UpdateWithAnotherDigestIsRejectedAndTheShippedModelLoads) {
    velto::test::LogCapture logs;
    auto update = write_model("update.bin", "new weights", 4);
    update.sha256 = core::base::sha256_hex("other weights");
    const auto shipped = write_model("model.bin", "weights", 1);
    source->list = {update, shipped};

    const auto r = load_engine(st);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->version, 1u);
    EXPECT_EQ(source->rejected, std::vector<ModelCandidate>{update});
    EXPECT_TRUE(logs.contains("speech model version 4 not used: speech model unavailable: not the shipped model"));
    EXPECT_TRUE(logs.contains("speech engine ready in 0 ms (model version 1)"));
    // Only the proven file reached the library, then the warm-up ran on the language state.
    EXPECT_EQ(lib->script->loaded_bytes, std::vector<std::string>{"weights"});
    ASSERT_EQ(lib->script->transcribe_calls.size(), 1u);
    const auto& warm = lib->script->transcribe_calls[0];
    EXPECT_EQ(warm.state, WorkingState::Language);
    EXPECT_EQ(warm.samples, 8'000u);
    EXPECT_EQ(warm.settings.language, "en");
    EXPECT_EQ(warm.settings.audio_ctx, 256);
    EXPECT_EQ(warm.settings.max_tokens, 1);
    EXPECT_EQ(warm.settings.threads, kLanguageThreads);

    // A second call returns the loaded engine without reading any file.
    std::filesystem::remove(shipped.path);
    EXPECT_EQ(load_engine(st).value(), *r);

    // Once refused, the file is not read again in this run and reject is not repeated.
    st.engine.reset();
    source->list = {update};
    EXPECT_EQ(load_engine(st).error().display(), "speech model unavailable: not the shipped model");
    EXPECT_EQ(source->rejected.size(), 1u);
}

TEST_F(ModelLoadingTest, DigestIsCheckedOnEveryLoadAndInLowerCaseOnly) {
    auto shipped = write_model("model.bin", "weights", 1);
    source->list = {shipped};
    ASSERT_TRUE(load_engine(st));
    st.engine.reset();
    // The same file changed on disk after it was proven once: it never reaches the library.
    test::write_text(shipped.path, "weightz");
    EXPECT_FALSE(load_engine(st));
    EXPECT_EQ(lib->script->loads(), 1);

    auto upper = write_model("upper.bin", "weights", 1);
    for (auto& ch : upper.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    source->list = {upper};
    EXPECT_EQ(load_engine(st).error().display(), "speech model unavailable: not the shipped model");
}

TEST_F(ModelLoadingTest, AModelChangedInPlaceAfterItsCheckIsRefusedAfterTheLibraryReadIt) {
    // Written over in place (the same file, still open), the same length or longer; the proof keyed
    // from the system's random bytes, or SHA-256 again when the system has none.
    test::FixedRandom random;
    st.random = &random;
    for (const auto& [changed, no_key] : {std::pair{std::string("weightz"), false},
                                          {"weights and more", false},
                                          {"weightz", true},
                                          {"weights and more", true}}) {
        SCOPED_TRACE(changed + (no_key ? " without a key" : ""));
        random.fail = no_key;
        auto shipped = write_model("model.bin", "weights", 1);
        source->list = {shipped};
        source->rejected.clear();
        st.refused.clear();
        lib->script->before_load = [&] {
            std::fstream f(shipped.path, std::ios::in | std::ios::out | std::ios::binary);
            f << changed;
        };
        EXPECT_EQ(load_engine(st).error().display(), "speech model unavailable: not the shipped model");
        EXPECT_EQ(lib->script->loaded_bytes.back(), changed);  // what the library got was proven afterwards
        EXPECT_EQ(lib->script->models_alive.load(), 0);
        EXPECT_FALSE(st.engine);
        EXPECT_EQ(source->rejected, std::vector<ModelCandidate>{shipped});
    }
    // Unchanged, the bytes the library reads are the checked ones, whole, and proven so.
    lib->script->before_load = nullptr;
    for (const bool no_key : {false, true}) {
        random.fail = no_key;
        auto shipped = write_model("model.bin", "weights", 1);
        source->list = {shipped};
        st.refused.clear();
        st.engine.reset();
        ASSERT_TRUE(load_engine(st)) << no_key;
        EXPECT_EQ(lib->script->loaded_bytes.back(), "weights");
    }
}

TEST_F(ModelLoadingTest, AModelOfManyBlocksReachesTheLibraryWholeInSmallReads) {
    // Larger than two of the reader's blocks, read a few bytes at a time as the library reads a
    // vocabulary: every byte arrives once, in order, across the block boundaries.
    std::string weights(2 * (1 << 20) + 12'345, '\0');
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<char>((i * 131 + i / 977) % 251);
    for (const std::size_t piece : {std::size_t{7}, std::size_t{1} << 20, std::size_t{3} << 20}) {
        SCOPED_TRACE(piece);
        lib->script->read_piece = piece;
        source->list = {write_model("big.bin", weights, 1)};
        st.engine.reset();
        ASSERT_TRUE(load_engine(st));
        EXPECT_TRUE(lib->script->loaded_bytes.back() == weights);
    }
}

TEST_F(ModelLoadingTest, ATakeWaitingForTheLoadSkipsTheWarmUp) {
    source->list = {write_model("model.bin", "weights", 1)};
    int asked = 0;
    const auto r = load_engine(st, [&] {
        ++asked;
        return true;
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(lib->script->transcribe_calls.empty());
    // Asked only for a fresh load; a warm-up that would fail is never tried.
    lib->script->fail_warm_up = true;
    EXPECT_EQ(load_engine(st, [&] { return ++asked, true; }).value(), *r);
    EXPECT_EQ(asked, 1);
}

TEST_F(ModelLoadingTest, ThirdLoadFailureOfAVersionRejectsIt) {
    const auto update = write_model("update.bin", "new weights", 3);
    source->list = {update};
    auto& script = *lib->script;
    script.load_results = {LibraryLoadError{LibraryLoadError::Kind::Refused, "bad magic"},
                           LibraryLoadError{LibraryLoadError::Kind::State, "no memory"}};
    EXPECT_EQ(load_engine(st).error().display(), "speech model unavailable: bad magic");
    EXPECT_EQ(load_engine(st).error().display(), "speech engine failed: no memory");
    EXPECT_TRUE(source->rejected.empty());
    script.fail_warm_up = true;
    EXPECT_EQ(load_engine(st).error().display(), "speech engine failed: warm-up refused");
    EXPECT_EQ(source->rejected, std::vector<ModelCandidate>{update});
    EXPECT_EQ(script.models_alive.load(), 0);  // the model that failed its warm-up was freed
}

TEST_F(ModelLoadingTest, UnreadableFileNamesTheKindOfFailure) {
    source->list = {{dir / "missing.bin", core::base::sha256_hex(""), 1}};
    EXPECT_EQ(load_engine(st).error().display(),
              "speech model unavailable: the model file could not be read (NotFound)");
    source->list = {{dir.path(), core::base::sha256_hex(""), 1}};
    EXPECT_EQ(load_engine(st).error().display(),
              "speech model unavailable: the model file could not be read (IsADirectory)");
    EXPECT_TRUE(source->rejected.empty());
}

}  // namespace
}  // namespace velto::speech::engine
