/*
 * Drives run_transcription with synthetic takes against a scripted fake library, and checks both
 * the Transcription returned and the library calls made on the way. A test queues language
 * readings and decoded segments in the shared script, runs a take of loud bursts and silence, then
 * inspects the calls the script recorded. Those records pile up over the life of a fixture, so a
 * test that counts calls over several takes clears them between runs. The cases cover silence, a
 * given language, automatic language runs, reuse of the take's spectrogram and encode, and the log
 * lines.
 */
#include "speech/engine/run_transcription.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "tests/speech/support/fake_speech_library.h"
#include "tests/support/log_capture.h"

namespace velto::speech::engine {
namespace {

using namespace testing;

// Bursts of speech (ms) with 600 ms pauses, so that each burst of a second or more is a stretch.
std::vector<float> take(std::initializer_list<int> bursts) {
    // Half a second of quiet at 16 kHz leads in, so take({1500}) is 8,000 + 24,000 + 9,600 =
    // 41,600 samples, and take({}) is the lead-in alone.
    std::vector<float> s(8'000, 0.0f);
    for (int ms : bursts) {
        // 16 samples make a millisecond. The sign flips at each sample, so the burst is loud
        // throughout and has no quiet spot that could split it.
        for (int i = 0; i < ms * 16; ++i) s.push_back(i % 2 ? 0.4f : -0.4f);
        s.insert(s.end(), 600 * 16, 0.0f);
    }
    return s;
}

class RunTranscriptionTest : public ::testing::Test {
protected:
    // Must stay declared before engine and script: members are initialised in declaration order,
    // and both of those read lib.
    std::shared_ptr<FakeLibrary> lib = std::make_shared<FakeLibrary>();
    LoadedEngine engine{std::make_unique<FakeModel>(lib->script), 2, 1, lib};
    FakeScript& script = *lib->script;
    // No test moves this clock, which is why the logged durations are exactly 0 ms.
    core::base::ManualClock clock;

    TranscribeResult run(std::vector<float> audio, std::optional<std::string> language = std::nullopt,
                         std::vector<std::string> hints = {}) {
        return run_transcription(engine, TranscribeRequest{std::move(audio), std::move(hints), std::move(language)},
                                 clock);
    }
};

TEST_F(RunTranscriptionTest, SilentTakeKeepsTheLanguageAsGivenAndCallsNothing) {
    // The blank language comes back as three spaces: on a silent take the language is not even
    // trimmed, unlike on a take with speech.
    for (std::optional<std::string> lang :
         {std::optional<std::string>("de"), std::optional<std::string>("   "), std::optional<std::string>()}) {
        EXPECT_EQ(run(std::vector<float>(16'000, 0.0f), lang).value(), (Transcription{"", lang, {}}));
    }
    EXPECT_TRUE(script.take_spectrograms.empty());
    EXPECT_TRUE(script.detect_calls.empty());
    EXPECT_TRUE(script.transcribe_calls.empty());
}

TEST_F(RunTranscriptionTest, GivenLanguageIsTrimmedAndTheHintsBecomeThePrompt) {
    // The explicit length 7 keeps the NUL inside the second hint; built from the bare literal it
    // would end at "Ber". The prompt below shows the NUL dropped and the hints joined with a comma
    // and a space.
    const auto r = run(take({1500, 1500}), " de ", {"Anna", std::string("Ber\0lin", 7)});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(*r, (Transcription{"hello", "de", {}}));
    EXPECT_EQ(script.detect_calls.size(), 1u);  // the first stretch is speech: the check stops
    const auto decodes = script.decodes();
    ASSERT_EQ(decodes.size(), 1u);
    // One spectrogram of the trimmed take: the reading takes its stretch's part, the decoding all of it.
    ASSERT_EQ(script.take_spectrograms.size(), 1u);
    // 24,000 samples: the reading covers the first burst alone, without the quiet around it.
    EXPECT_EQ(script.detect_calls[0], 1500u * 16);
    EXPECT_TRUE(decodes[0].settings.from_take_spectrogram);
    EXPECT_EQ(decodes[0].samples, script.take_spectrograms[0]);
    EXPECT_EQ(decodes[0].settings.language, "de");
    EXPECT_EQ(decodes[0].settings.prompt, "Anna, Berlin");

    // Any Unicode white space around the code goes, not only ASCII blanks.
    for (const std::string language : {"\u00A0de", "de\u2003\n", "\u3000\tde\u00A0"}) {
        const auto spaced = run(take({1500}), language);
        ASSERT_TRUE(spaced) << spaced.error().display();
        EXPECT_EQ(spaced->language, "de");
        EXPECT_EQ(script.decodes().back().settings.language, "de");
    }
}

TEST_F(RunTranscriptionTest, GivenLanguageAndOnlyNoiseGivesNothing) {
    // With no speech found in the first stretch the check goes on to the second, hence two
    // readings. Both are noise, so nothing is decoded, yet the given "de" is still reported.
    script.languages = {reading("en", Spread::Noise), reading("en", Spread::Noise)};
    EXPECT_EQ(run(take({1500, 1500}), "de").value(), (Transcription{"", "de", {}}));
    EXPECT_EQ(script.detect_calls.size(), 2u);
    EXPECT_TRUE(script.decodes().empty());
}

// Neighbouring stretches of one language form a run, and each run is decoded once. The result
// takes the first run's language; parts are listed only when there is more than one run, and a run
// whose text is blank gets no part although its pass was made. In the unsure case one doubtful
// reading marks the whole run as doubtful: " bruit", at no-speech 0.4 and mean -1.5, is dropped,
// which a sure language would not do.
TEST_F(RunTranscriptionTest, AutomaticRoadFollowsTheLanguageRuns) {
    using R = std::vector<std::vector<LanguageProbability>>;
    struct Case {
        const char* name;
        // One reading for each stretch; the count also sets how many bursts the take gets.
        R readings;
        std::deque<std::vector<LibrarySegment>> segments;
        Transcription want;
        std::size_t passes;
    } cases[] = {
        {"en en de: two runs",
         {reading("en"), reading("en"), reading("de")},
         {{segment(" one")}, {segment(" zwei")}},
         {"one zwei", "en", {{"one", "en"}, {"zwei", "de"}}},
         2},
        {"en de en: three runs",
         {reading("en"), reading("de"), reading("en")},
         {{segment("a")}, {segment("b")}, {segment("c")}},
         {"a b c", "en", {{"a", "en"}, {"b", "de"}, {"c", "en"}}},
         3},
        {"unsure fr then sure fr: one unsure pass",
         {reading("fr", Spread::Unsure), reading("fr")},
         {{segment("bonjour"), segment(" bruit", 0.4f, {-1.5f})}},
         {"bonjour", "fr", {}},
         1},
        {"only noise",
         {reading("en", Spread::Noise), reading("de", Spread::Noise), reading("fr", Spread::Noise)},
         {},
         {"", std::nullopt, {}},
         0},
        {"second run empty",
         {reading("en"), reading("de")},
         {{segment(" first")}, {segment("  ")}},
         {"first", "en", {{"first", "en"}}},
         2},
    };
    for (auto& c : cases) {
        script.languages.assign(c.readings.begin(), c.readings.end());
        script.segments = c.segments;
        // The decodes counted at the end of the loop come from these calls, so leftovers of the
        // previous case would inflate passes.
        script.transcribe_calls.clear();
        std::vector<float> audio = take({});
        for (std::size_t i = 0; i < c.readings.size(); ++i) {
            const auto burst = take({1200});
            // Skips the burst's own 8,000-sample lead-in. The take keeps a single lead-in, and
            // exactly 600 ms lie between bursts.
            audio.insert(audio.end(), burst.begin() + 8'000, burst.end());
        }
        const auto r = run(audio);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(*r, c.want) << c.name;
        EXPECT_EQ(script.decodes().size(), c.passes) << c.name;
    }
}

// With two runs, each decoding gets only its own 19,200 samples and computes from them, as the
// take's spectrogram covers both languages.
TEST_F(RunTranscriptionTest, RunsDecodeTheirOwnSamplesAndFailuresEndTheRequest) {
    script.languages = {reading("en"), reading("de")};
    script.segments = {{segment("a")}, {segment("b")}};
    ASSERT_TRUE(run(take({1200, 1200})));
    const auto decodes = script.decodes();
    ASSERT_EQ(decodes.size(), 2u);
    EXPECT_EQ(decodes[0].samples, 1200u * 16);
    EXPECT_EQ(decodes[1].samples, 1200u * 16);
    EXPECT_FALSE(decodes[0].settings.from_take_spectrogram);
    EXPECT_FALSE(decodes[1].settings.from_take_spectrogram);

    // A language code the library does not know never reaches it.
    script.languages = {reading("en"), reading("zz")};
    script.transcribe_calls.clear();
    // The first run's "en" is valid, but the caller gets only the error and no partial text.
    const auto bad = run(take({1200, 1200}));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "speech engine failed: unknown language code \"zz\"");
}

TEST_F(RunTranscriptionTest, AOneStretchTakeOfAFewSecondsReadsItsLanguageFromTheEncodeItsDecodingStartsWith) {
    // Trimmed, a burst keeps 250 ms of quiet around it. From 2.84 s the take's own audio context is at
    // least the reading's 256; up to about 5.1 s a reading reads the whole take.
    struct Case {
        const char* name;
        std::vector<float> audio;
        bool from_take_encode;
    } cases[] = {
        {"3.5 s: audio context 256", take({3500}), true},
        {"4.7 s: audio context 320", take({4700}), true},
        {"2.5 s: audio context 192, below the reading's", take({2500}), false},
        {"5 s: longer than a reading reads", take({5000}), false},
        {"two stretches", take({2000, 2000}), false},
    };
    // A given language still needs the noise check, so it follows the same choice between the two
    // ways of reading as the automatic road.
    for (const auto& language : {std::optional<std::string>(), std::optional<std::string>("de")}) {
        for (const auto& c : cases) {
            const std::string name = std::string(c.name) + (language ? ", language given" : ", automatic");
            script.detect_calls.clear();
            script.take_encode_calls.clear();
            script.transcribe_calls.clear();
            // Two readings, because the two-stretch take may use both. They agree on "fr", so its
            // stretches form one run and are still decoded in one pass from the take's
            // spectrogram.
            script.languages = {reading("fr"), reading("fr")};
            const auto r = run(c.audio, language);
            ASSERT_TRUE(r) << name;
            // The reading says "fr" both times; a given "de" wins over it.
            EXPECT_EQ(r->language, language.value_or("fr")) << name;
            const auto decodes = script.decodes();
            ASSERT_EQ(decodes.size(), 1u) << name;
            EXPECT_TRUE(decodes[0].settings.from_take_spectrogram) << name;
            // The two ways of reading exclude each other: a take read from its own encode makes no
            // separate detection, and the other way round.
            if (c.from_take_encode) {
                // Read once, at the audio context of the decoding that then starts from that encode.
                EXPECT_EQ(script.take_encode_calls, std::vector<int>{decodes[0].settings.audio_ctx}) << name;
                EXPECT_TRUE(script.detect_calls.empty()) << name;
            } else {
                EXPECT_TRUE(script.take_encode_calls.empty()) << name;
                EXPECT_FALSE(script.detect_calls.empty()) << name;
            }
        }
    }
}

TEST_F(RunTranscriptionTest, LogsEachStretch) {
    // Has to exist before the run, as the lines are logged during it.
    velto::test::LogCapture logs;
    script.languages = {reading("fr", Spread::Unsure)};
    ASSERT_TRUE(run(take({1200})));
    EXPECT_TRUE(logs.contains("stretch of 1200 ms: fr spread 1.75"));
    EXPECT_TRUE(logs.contains("languages of 1 stretch(es) read in 0 ms"));
    EXPECT_TRUE(logs.contains("decoded in one pass in 0 ms"));
}

}  // namespace
}  // namespace velto::speech::engine
