#include "speech/meeting/ondevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "tests/speech/support/scripted_engine.h"
#include "tests/support/env_var.h"

namespace velto::speech::meeting {
namespace {

// A window built frame by frame: 'L' a loud frame (amplitude 1000), '.' a quiet one (silence).
struct Frames {
    std::vector<std::int16_t> pcm;
    // The level counts only for loud frames; quiet ones are zeros. Returning the object lets calls
    // be chained in the order the sound is heard.
    Frames& add(std::size_t count, bool loud, std::int16_t level = 1000) {
        pcm.insert(pcm.end(), count * kFrameSamples, loud ? level : 0);
        return *this;
    }
    Frames& loud(std::size_t count) { return add(count, true); }
    Frames& quiet(std::size_t count) { return add(count, false); }
};

// The second value of a Cut is true when the samples before the cut hold no speech and can be
// skipped, false when they are a piece to transcribe. Pauses count from frame 400 (8 s) on. A long
// pause is cut 10 frames in, a short one in its middle: 15 frames from 450 give 450 + 7 = 457. In
// a final window a cut must leave over 1 s: from 507, 545 frames leave 38 (760 ms) and stay whole,
// while 575 leave 68 (1,360 ms) and are cut.
TEST(FindCut, Table) {
    struct Case {
        const char* name;
        std::vector<std::int16_t> pcm;
        bool final;
        Cut want;
    };
    // The 319 samples are loud yet count as silent, since they do not fill one frame. In the
    // lead-in case speech starts at sample 48,000, and 3,200 samples of margin put the cut at
    // 44,800.
    std::vector<Case> cases = {
        {"empty", {}, false, {0, true}},
        {"less than a frame", std::vector<std::int16_t>(319, 5000), true, {319, true}},
        {"quiet throughout", Frames().quiet(1400).pcm, false, {448'000, true}},
        {"soft noise below the floor", Frames().add(1400, true, 150).pcm, false, {448'000, true}},
        {"speech from 3 s: lead-in skipped to 200 ms before it",
         Frames().quiet(150).loud(1250).pcm,
         false,
         {150 * 320 - 3'200, true}},
        {"speech from 0.5 s: no lead-in cut", Frames().quiet(25).loud(325).pcm, false, {350 * 320, false}},
        {"7 s of speech, not final, whole", Frames().loud(350).pcm, false, {350 * 320, false}},
        {"7 s of speech, final, whole", Frames().loud(350).pcm, true, {350 * 320, false}},
        {"pause of 40 frames from 450: 10 frames in",
         Frames().loud(450).quiet(40).loud(910).pcm,
         false,
         {460 * 320, false}},
        {"pause of 15 frames from 450: in its middle",
         Frames().loud(450).quiet(15).loud(935).pcm,
         false,
         {457 * 320, false}},
        {"pause before frame 400 is not a cut", Frames().loud(100).quiet(30).loud(1270).pcm, true, {448'000, false}},
        {"final, pause leaves under 1 s", Frames().loud(500).quiet(15).loud(30).pcm, true, {545 * 320, false}},
        {"final, pause leaves over 1 s", Frames().loud(500).quiet(15).loud(60).pcm, true, {507 * 320, false}},
        {"final, no pause: whole", Frames().loud(600).pcm, true, {600 * 320, false}},
        {"not final, short, no pause: 403 frames", Frames().loud(404).pcm, false, {403 * 320, false}},
        // 26 frames: the 90th percentile sits at position 22.5, which rounds up to the first loud one.
        {"percentile position rounds half up", Frames().loud(3).quiet(23).pcm, false, {26 * 320, false}},
        // Loud speech raises the threshold above the floor: frames at 1000 then count as a pause.
        {"threshold follows the loudness",
         Frames().add(450, true, 10'000).loud(15).add(935, true, 10'000).pcm,
         false,
         {457 * 320, false}},
    };
    // Continuous speech with its quietest 100 ms (two equal dips) after 8 s: the earliest dip wins.
    {
        Frames f;
        // The dips cover frames 500 to 504 and 805 to 809. At level 400 they are still too loud to
        // be a pause, so the cut falls inside the first, at 503.
        f.loud(500).add(5, true, 400).loud(300).add(5, true, 400).loud(590);
        cases.push_back({"not final, quietest stretch", f.pcm, false, {503 * 320, false}});
    }
    for (const auto& c : cases) {
        const WindowEnd end = c.final ? WindowEnd::Last : WindowEnd::Inside;
        EXPECT_EQ(find_cut(c.pcm, end), c.want) << c.name << ": got " << find_cut(c.pcm, end).cut;
    }
}

// Hands out prepared answers in order and notes the size and hint of each call. A test must queue
// an answer for every call it expects, because front on an empty deque is undefined.
class ScriptedPieces final : public PieceTranscriber {
public:
    std::deque<std::expected<PieceText, OnDeviceError>> answers;
    std::vector<std::pair<std::size_t, std::optional<std::string>>> seen;  // samples, hint
    std::expected<PieceText, OnDeviceError> transcribe(std::vector<float> audio,
                                                       std::optional<std::string> language) override {
        seen.emplace_back(audio.size(), language);
        auto next = answers.front();
        answers.pop_front();
        return next;
    }
};

TEST(TranscribePieces, WalksPiecesSkipsSilenceAndTimesSegments) {
    // 1 s of silence, 3 s of speech, then 5 s of silence and 100 samples of remainder.
    Frames f;
    f.quiet(50).loud(150).quiet(250);
    f.pcm.insert(f.pcm.end(), 100, 0);
    ScriptedPieces pieces;
    pieces.answers = {PieceText{"  hello world \n", std::string(" ")}};
    int asked = 0;
    // The comma expression counts the call and then returns false, meaning do not stop.
    auto result = transcribe_pieces(f.pcm, "en", pieces, [&] { return ++asked, false; });
    ASSERT_TRUE(result.has_value());
    // The lead-in is cut 200 ms before the speech; the rest of the recording is one final piece.
    ASSERT_EQ(result->segments.size(), 1u);
    // Speech begins at 1,000 ms, less the 200 ms margin gives 800. The end is the whole recording:
    // 450 frames and 100 samples are 144,100 samples, or 9,006.25 ms, with the fraction dropped.
    // The text is trimmed.
    EXPECT_EQ(result->segments[0], (TranscriptSegment{"hello world", 800, 9006}));
    EXPECT_EQ(result->language, std::nullopt);  // a blank language is not taken
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(pieces.seen.size(), 1u);
    EXPECT_EQ(pieces.seen[0].second, "en");
}

TEST(TranscribePieces, BlankPiecesAddNothingAndTheFirstLanguageWins) {
    // Two windows of speech: 28 s then 2 s.
    Frames f;
    f.loud(1400 + 100);
    ScriptedPieces pieces;
    pieces.answers = {PieceText{"  ", std::string("de")}, PieceText{"zwei", std::string("fr")},
                      PieceText{"drei", std::nullopt}};
    auto result = transcribe_pieces(f.pcm, std::nullopt, pieces, [] { return false; });
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->segments.empty());
    // The blank first answer leaves no segment, so the second answer comes first. Its language
    // still counts, and "fr" does not replace "de".
    EXPECT_EQ(result->segments[0].text, "zwei");
    EXPECT_EQ(result->language, "de");
}

TEST(TranscribePieces, FailuresAndStopEndTheWalk) {
    Frames f;
    f.loud(200);
    ScriptedPieces failing;
    failing.answers = {std::unexpected(OnDeviceError::engine_failed("boom"))};
    EXPECT_EQ(transcribe_pieces(f.pcm, std::nullopt, failing, [] { return false; }).error(),
              OnDeviceError::engine_failed("boom"));
    ScriptedPieces never;
    // The stop check comes before the engine is asked, so this transcriber needs no answers.
    EXPECT_EQ(transcribe_pieces(f.pcm, std::nullopt, never, [] { return true; }).error(), OnDeviceError::stopped());
    EXPECT_TRUE(never.seen.empty());
    // A silent recording never asks the stop check nor the engine.
    auto silent = Frames().quiet(100).pcm;
    // The check would say stop, yet the walk succeeds, because silent stretches are skipped before
    // it is consulted.
    auto quiet = transcribe_pieces(silent, std::nullopt, never, [] { return true; });
    ASSERT_TRUE(quiet.has_value());
    EXPECT_TRUE(quiet->segments.empty());
}

using test::ScriptedEngine;

TEST(EngineTranscriberTest, MapsAnswersAndErrors) {
    ScriptedEngine ok(speech::engine::Transcription{"hi", "en", {{"hi", "en"}}});
    auto text = EngineTranscriber(ok).transcribe({0.0f}, "en");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->text, "hi");
    EXPECT_EQ(text->language, "en");
    ASSERT_TRUE(ok.seen);
    // The language passed to transcribe is not handed on to the engine as a hint.
    EXPECT_TRUE(ok.seen->hints.empty());
    ScriptedEngine missing(std::unexpected(speech::engine::SpeechError::model_unavailable("gone")));
    EXPECT_EQ(EngineTranscriber(missing).transcribe({}, std::nullopt).error(), OnDeviceError::no_pc_model());
    ScriptedEngine stopped(std::unexpected(speech::engine::SpeechError::stopped()));
    // A stop reported by the engine becomes an engine failure with a message, unlike the stopped
    // error that the walk's own check produces.
    EXPECT_EQ(EngineTranscriber(stopped).transcribe({}, std::nullopt).error(),
              OnDeviceError::engine_failed("speech engine stopped"));
}

// Accepted codes are trimmed, lowercased and joined by a hyphen. The table takes two or three
// letters, optionally with a region or script of two or four letters; digits, five letters, an
// empty second part or a third part give no code.
TEST(LanguageCode, Table) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {" EN_us ", "en-us"},      {"pt-BR", "pt-br"},        {"zh-Hans", "zh-hans"},     {"deu", "deu"},
        {"es-419", std::nullopt},  {"english", std::nullopt}, {"", std::nullopt},         {"en-", std::nullopt},
        {"en-us-x", std::nullopt}, {"e", std::nullopt},       {"en-abcde", std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(language_code(in), want) << in.value_or("<none>");
}

TEST(ImportBody, BuildsTheSortedBody) {
    LocalTranscript t{{{"Hello", 0, 1000}, {"world", 1000, 2500}}, std::string("EN_gb")};
    // The model may be given as a number or a name: 3 turns into "pc-speech-model-v3", while a
    // string is used unchanged. Keys come out in alphabetical order, so the whole dump can be
    // compared as one string.
    auto body = import_body({"  Weekly sync ", "rec-1", std::uint64_t{3}, 2500}, t);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->dump(),
              R"({"durationMs":2500,"languageCode":"en-gb","localModel":{"engine":"velto-whisper",)"
              R"("model":"pc-speech-model-v3","processingLocation":"on_device_windows"},)"
              R"("source":{"deviceId":"velto-windows","localRecordingId":"rec-1","type":"windows_local"},)"
              R"("title":"Weekly sync","transcript":{"segments":[{"endMs":1000,"startMs":0,"text":"Hello"},)"
              R"({"endMs":2500,"startMs":1000,"text":"world"}],"text":"Hello world"}})");
}

TEST(ImportBody, TitleLanguageAndBlankTranscripts) {
    LocalTranscript t{{{"x", 0, 1}}, std::string("klingon!")};
    std::string long_title;
    for (int i = 0; i < 600; ++i) long_title += "é";
    auto body = import_body({long_title, "r", std::string("custom-model"), 1}, t);
    ASSERT_TRUE(body.has_value());
    // The limit counts characters, not bytes: 600 are cut to 500, and no two-byte character is
    // split.
    EXPECT_EQ((*body)["title"].get<std::string>().size(), 1000u);  // 500 two-byte characters
    // A language that is no valid code, like a blank title, leaves its key out of the body. A
    // transcript without segments gives no body at all.
    EXPECT_FALSE(body->contains("languageCode"));
    EXPECT_EQ((*body)["localModel"]["model"], "custom-model");
    EXPECT_FALSE(import_body({"   ", "r", std::string("m"), 1}, t)->contains("title"));
    EXPECT_FALSE(import_body({"T", "r", std::string("m"), 1}, LocalTranscript{}).has_value());
    EXPECT_EQ(join_segment_texts({}), "");
}

TEST(EnvForcesLocal, IsOffWhateverTheVariableHolds) {
    for (const char* value : {"1", "true", "", "\xff\xfe"}) {
        test::set_env("MIRT_ONDEVICE_TRANSCRIPTION", value);
        EXPECT_FALSE(env_forces_local());
    }
    // Covers the unset case and also keeps the variable from reaching later tests in the same
    // process.
    test::unset_env("MIRT_ONDEVICE_TRANSCRIPTION");
    EXPECT_FALSE(env_forces_local());
}

}  // namespace
}  // namespace velto::speech::meeting
