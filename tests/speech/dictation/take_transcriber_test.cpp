/*
 * Runs transcribe_take against stub engines and compares its result with what
 * core::text::finish_text gives for hand-written pieces. The scripted engine keeps the request it
 * was given and the dictionary double keeps the languages it was asked with, so both the way in
 * (audio, language, hints) and the way out (pairs, cleanup, language, time) can be checked. Those
 * records grow with each call, so every run builds its own engine and dictionary. The later tests
 * cover a failed answer, a job that ends without one, and the measured time.
 */
#include "speech/dictation/take_transcriber.h"

#include <gtest/gtest.h>

#include "core/text/dictation_text.h"
#include "tests/speech/support/scripted_engine.h"

namespace velto::speech::dictation {
namespace {

using core::text::CleanupLevel;
using core::text::TextPiece;

using test::ScriptedEngine;

// Hints name the language they were asked for; pairs replace "teh" by "the" and say which
// language they were applied with.
class RecordingDictionary final : public TakeDictionary {
public:
    // The language is put into the hint itself, so the request the engine saw shows which language
    // was asked for: "en" gives "hint-en", no language gives "hint-all".
    std::vector<std::string> hints_for_language(std::optional<std::string_view> language) const override {
        hint_languages.emplace_back(language);
        return {"hint-" + std::string(language.value_or("all"))};
    }
    // Only the first "teh" is replaced, and text without it comes back unchanged. The call is
    // recorded either way, so even an empty text leaves an entry.
    std::string apply_pairs(std::string_view text, std::optional<std::string_view> language) const override {
        pair_languages.emplace_back(language);
        std::string out(text);
        if (auto at = out.find("teh"); at != std::string::npos) out.replace(at, 3, "the");
        return out;
    }
    // Mutable because the overridden methods that record into these lists are const.
    mutable std::vector<std::optional<std::string>> hint_languages;
    mutable std::vector<std::optional<std::string>> pair_languages;
};

// Expected text comes from the real cleanup, so these tests pin down which pieces and language
// reach it, not what it does with them. The pieces must be given as they stand after the pairs
// were applied.
std::string pipeline(const std::vector<TextPiece>& pieces, std::optional<std::string> language) {
    const core::text::CleanupOptions options{std::string(core::text::profile_for_language(language)), language,
                                             CleanupLevel::Standard};
    return core::text::finish_text(pieces, options, std::nullopt, {});
}

TEST(TranscribeTake, OneLanguageAnswer) {
    struct Case {
        const char* name;
        bool local;
        std::optional<std::string> take_language;
        speech::engine::Transcription answer;
        // One entry for each expected apply_pairs call: {} means no call at all, {std::nullopt}
        // means one call without a language.
        std::vector<std::optional<std::string>> pair_languages;
        std::vector<TextPiece> pieces;
        // The answer's language wins over the take's, and the take's is used when the answer names
        // none: take "en" with answer "de" gives "de", take "fr" with no answer language gives
        // "fr".
        std::optional<std::string> resolved;
    };
    const Case cases[] = {
        {"on-device, answer language differs: pairs use the take's language",
         true,
         "en",
         {"teh cat", "de", {}},
         {"en"},
         {{"the cat", "de"}},
         "de"},
        {"cloud: pairs never applied", false, "en", {"teh cat", "en", {}}, {}, {{"teh cat", "en"}}, "en"},
        {"one part: the whole text is used",
         true,
         std::nullopt,
         {"teh dog", std::nullopt, {{"ignored", "fr"}}},
         {std::nullopt},
         {{"the dog", std::nullopt}},
         std::nullopt},
        {"no language anywhere",
         true,
         std::nullopt,
         {"", std::nullopt, {}},
         {std::nullopt},
         {{"", std::nullopt}},
         std::nullopt},
        {"take language kept when the answer has none",
         false,
         "fr",
         {"bonjour", std::nullopt, {}},
         {},
         {{"bonjour", "fr"}},
         "fr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedEngine engine(c.answer, c.local);
        RecordingDictionary dictionary;
        auto result =
            transcribe_take({0.1f, 0.2f}, c.take_language, engine, dictionary, std::nullopt, CleanupLevel::Standard);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->text, pipeline(c.pieces, c.resolved));
        EXPECT_EQ(result->language, c.resolved);
        EXPECT_EQ(dictionary.pair_languages, c.pair_languages);
        ASSERT_TRUE(engine.seen);
        EXPECT_EQ(engine.seen->audio, (std::vector<float>{0.1f, 0.2f}));
        // The engine is asked with the take's language, even where the result ends up with another
        // one.
        EXPECT_EQ(engine.seen->language, c.take_language);
        EXPECT_EQ(engine.seen->hints, std::vector<std::string>{"hint-" + c.take_language.value_or("all")});
    }
}

// With two parts the text is built from the parts instead of the whole text, and each part's own
// language picks its pairs, in the order of the parts. The result is still cleaned up under the
// answer's language, "en".
TEST(TranscribeTake, PartsInTwoLanguagesEachGetTheirOwnPairs) {
    speech::engine::Transcription answer{"whole text ignored", "en", {{"teh end", "en"}, {"teh Ende", "de"}}};
    ScriptedEngine engine(answer, true);
    RecordingDictionary dictionary;
    auto result = transcribe_take({}, std::nullopt, engine, dictionary, std::nullopt, CleanupLevel::Standard);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(dictionary.pair_languages, (std::vector<std::optional<std::string>>{"en", "de"}));
    EXPECT_EQ(result->text, pipeline({{"the end", "en"}, {"the Ende", "de"}}, "en"));
    EXPECT_EQ(result->text.find("ignored"), std::string::npos);
}

TEST(TranscribeTake, SwitchesAndTargetApplicationReachThePipeline) {
    // Spoken lists on, self-corrections off, the level handed through, the developer road taken.
    const std::string said = "first point one point two";
    for (auto exe : {std::optional<std::string_view>{}, std::optional<std::string_view>{"Code.exe"}}) {
        for (auto level : {CleanupLevel::Raw, CleanupLevel::Strong}) {
            // Not local, so no pairs run and the spoken text reaches the cleanup exactly as said.
            ScriptedEngine engine(speech::engine::Transcription{said, "en", {}}, false);
            RecordingDictionary dictionary;
            auto result = transcribe_take({}, "en", engine, dictionary, exe, level);
            ASSERT_TRUE(result.has_value());
            const core::text::CleanupOptions options{"english", "en", level};
            EXPECT_EQ(result->text,
                      core::text::finish_text({{said, "en"}}, options, exe, {true, false, true, false, true, true}));
        }
    }
}

TEST(TranscribeTake, EngineErrorIsReturnedUnchanged) {
    ScriptedEngine engine(std::unexpected(speech::engine::SpeechError::server("quota exceeded")), false);
    RecordingDictionary dictionary;
    auto result = transcribe_take({}, "en", engine, dictionary, std::nullopt, CleanupLevel::Standard);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), speech::engine::SpeechError::server("quota exceeded"));
    EXPECT_TRUE(dictionary.pair_languages.empty());
}

// An engine whose job ends without an answer: the promise is dropped unset.
class SilentEngine final : public speech::engine::SpeechEngine {
public:
    void prepare() override {}
    // The promise is destroyed on return, which makes the future ready with a broken_promise
    // error; a caller waiting on it gets an exception instead of blocking forever.
    speech::engine::PendingTranscription transcribe(speech::engine::TranscribeRequest) override {
        std::promise<speech::engine::TranscribeResult> dropped;
        return dropped.get_future();
    }
    // Local, so pairs would run on an answer; an empty pair record therefore shows that none was
    // processed.
    bool is_local() const override { return true; }
};

TEST(TranscribeTake, JobEndingWithoutAnAnswerIsStopped) {
    SilentEngine engine;
    RecordingDictionary dictionary;
    auto result = transcribe_take({0.1f}, "en", engine, dictionary, std::nullopt, CleanupLevel::Standard);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), speech::engine::SpeechError::stopped());
    EXPECT_TRUE(dictionary.pair_languages.empty());
}

TEST(TranscribeTake, TimesTheEngineInWholeMilliseconds) {
    ScriptedEngine engine(speech::engine::Transcription{"hello", "en", {}}, false);
    engine.delay = std::chrono::milliseconds(40);
    RecordingDictionary dictionary;
    auto result = transcribe_take({}, "en", engine, dictionary, std::nullopt, CleanupLevel::Standard);
    ASSERT_TRUE(result.has_value());
    EXPECT_GE(result->transcribe_ms, 40u);
    // The wide upper limit leaves room for a slow machine yet still catches a wrong unit: 40 ms
    // counted in microseconds would be 40,000.
    EXPECT_LT(result->transcribe_ms, 10'000u);
}

}  // namespace
}  // namespace velto::speech::dictation
