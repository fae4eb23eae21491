/*
 * Tests the steps around one library call: sizing the audio context, choosing a language from its
 * probabilities, measuring how spread out they are, and decoding samples into trimmed text. The
 * decode tests queue segments in a fake library's script and read back the settings it received.
 */
#include "speech/engine/transcription_call.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/speech/support/fake_speech_library.h"

namespace velto::speech::engine {
namespace {

using namespace testing;

// Apart from 0 the contexts are multiples of 64, and 64 is the floor even for no samples. 28 s
// (448,000) still gets 1,472; 28.1 s gives 0, which whisper takes as its full context.
TEST(AudioContextTest, FollowsTheSpanLength) {
    struct Case {
        std::size_t samples;
        int context;
    } cases[] = {
        {16'000, 128}, {48'000, 256}, {32'000, 192}, {448'000, 1'472}, {449'600, 0}, {1, 64}, {0, 64},
    };
    for (const auto& c : cases) EXPECT_EQ(audio_context_for(c.samples), c.context) << c.samples;
}

// French leads at 0.40 yet loses to English at 0.30, but wins at 0.60 against 0.20. An empty list
// falls back to "en".
TEST(PickLanguageTest, FavoursGermanAndEnglishWhenClose) {
    struct Case {
        std::vector<LanguageProbability> list;
        const char* want;
    } cases[] = {
        {{}, "en"},
        {{{"en", 0.30f}, {"de", 0.25f}, {"fr", 0.40f}}, "en"},
        {{{"en", 0.10f}, {"fr", 0.60f}, {"de", 0.20f}}, "fr"},
        {{{"fr", 0.5f}, {"it", 0.5f}}, "it"},                // a tie goes to the later language
        {{{"en", 0.3f}, {"de", 0.3f}, {"fr", 0.4f}}, "de"},  // among de and en too
        {{{"de", 0.7f}, {"en", 0.1f}}, "de"},
        {{{"fr", 0.9f}}, "fr"},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_language(c.list), c.want);
}

// A probability of 0 must add nothing, though its logarithm is infinite. Four equal shares give
// the natural logarithm of 4, about 1.39.
TEST(PickLanguageTest, SpreadIsTheEntropy) {
    EXPECT_FLOAT_EQ(language_spread({{"en", 1.0f}, {"de", 0.0f}}), 0.0f);
    EXPECT_NEAR(language_spread({{"a", 0.25f}, {"b", 0.25f}, {"c", 0.25f}, {"d", 0.25f}}), std::log(4.0f), 1e-5);
}

class DecodeTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeLibrary> lib = std::make_shared<FakeLibrary>();
    // The 3 is the thread count that the decode settings are later expected to carry.
    LoadedEngine engine{std::make_unique<FakeModel>(lib->script), 3, 1, lib};
    std::vector<float> samples = std::vector<float>(16'000, 0.1f);
};

// Dropping takes both a high no-speech probability and a low mean token log probability: 0.7 with
// -0.9 stays, and so does 0.5 with -5.0. Doubt about the language lowers the no-speech limit, so
// 0.4 with -1.2 goes. The pair 0.6 and -1.0 is kept.
TEST_F(DecodeTest, DropsSegmentsThatAreProbablyNotSpeech) {
    struct Case {
        float no_speech;
        float mean;
        bool unsure;
        bool kept;
    } cases[] = {
        {0.7f, -1.2f, false, false}, {0.7f, -0.9f, false, true}, {0.5f, -5.0f, false, true},
        {0.4f, -1.2f, true, false},  {0.6f, -1.0f, false, true},
    };
    for (const auto& c : cases) {
        // The two tokens lie 0.5 either side of c.mean, so they average to it.
        lib->script->segments.push_back({segment("a", c.no_speech, {c.mean - 0.5f, c.mean + 0.5f}), segment(" b")});
        const auto text = decode(engine, samples, "en", "", c.unsure ? LanguageDoubt::Yes : LanguageDoubt::No);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.kept ? "a b" : "b") << c.no_speech << " " << c.mean;
    }
    // A segment without tokens is kept whatever its no-speech probability.
    lib->script->segments.push_back({segment(" x ", 0.99f, {})});
    EXPECT_EQ(decode(engine, samples, "en", "", LanguageDoubt::Yes).value(), "x");
}

TEST_F(DecodeTest, JoinsSegmentsAsTheyAreAndTrimsTheEnds) {
    lib->script->segments.push_back({segment("\u3000 Hallo "), segment(" Welt\xff"), segment("! \n")});
    // Segments are joined untouched, so both blanks between the words survive. The invalid byte
    // becomes U+FFFD, and the ideographic space and the newline go from the ends.
    EXPECT_EQ(decode(engine, samples, "de", "Anna, Berlin", LanguageDoubt::No).value(), "Hallo  Welt\uFFFD!");
    const auto calls = lib->script->decodes();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].settings.language, "de");
    EXPECT_EQ(calls[0].settings.prompt, "Anna, Berlin");
    EXPECT_EQ(calls[0].settings.audio_ctx, 128);
    EXPECT_EQ(calls[0].settings.threads, 3);
    EXPECT_EQ(calls[0].settings.max_tokens, 0);
}

// The library takes C strings, so a NUL would silently cut "e\0n" to "e". Unknown or empty
// languages and empty audio are refused as well, all before any library call.
TEST_F(DecodeTest, RefusesWhatCannotReachTheLibrarySafely) {
    struct Case {
        std::string language, prompt;
        std::size_t samples;
    } cases[] = {
        {std::string("e\0n", 3), "", 16'000},   {"xx", "", 16'000}, {"", "", 16'000},
        {"en", std::string("a\0b", 3), 16'000}, {"en", "", 0},
    };
    for (const auto& c : cases) {
        const auto r = decode(engine, std::span(samples).first(c.samples), c.language, c.prompt, LanguageDoubt::No);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), SpeechError::Kind::Engine);
    }
    EXPECT_TRUE(lib->script->decodes().empty());

    // This one does reach the library, so it comes after the check for no calls: a segment without
    // text fails the decoding.
    lib->script->segments.push_back({LibrarySegment{std::nullopt, 0.1f, {-0.1f}}});
    EXPECT_EQ(decode(engine, samples, "en", "", LanguageDoubt::No).error().kind(), SpeechError::Kind::Engine);
}

}  // namespace
}  // namespace velto::speech::engine
