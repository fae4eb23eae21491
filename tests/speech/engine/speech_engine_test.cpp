/*
 * Checks the text forms of the engine's results: which JSON replies parse into a Transcription,
 * which are refused, and how each SpeechError reads for display and for debugging.
 */
#include "speech/engine/speech_engine.h"

#include <gtest/gtest.h>

namespace velto::speech::engine {
namespace {

// A missing language and a null one both give nullopt, and missing parts equal an empty list.
// Unknown keys are skipped, even with nested values or inside a part.
TEST(TranscriptionJsonTest, ReadsTheReplyForms) {
    struct Case {
        const char* json;
        Transcription want;
    } cases[] = {
        {R"({"text":"hello"})", {"hello", std::nullopt, {}}},
        {R"({"text":"hi","language":null,"parts":[]})", {"hi", std::nullopt, {}}},
        {R"({"text":"a b","language":"en","extra":[1,{"x":2}],
             "parts":[{"text":"a","language":"en","more":true}]})",
         {"a b", "en", {{"a", "en"}}}},
    };
    for (const auto& c : cases) {
        const auto r = transcription_from_json(c.json);
        ASSERT_TRUE(r) << c.json << ": " << r.error().display();
        EXPECT_EQ(*r, c.want) << c.json;
    }
}

// A duplicate key is an error, not last-one-wins. Text is required, and a part needs a language
// string: null, accepted at the top level, is refused there.
TEST(TranscriptionJsonTest, RefusesBrokenReplies) {
    for (const char* json : {
             R"({"text":"a","text":"b"})",
             R"({"parts":[]})",
             R"({"text":"a","parts":[{"text":"x"}]})",
             R"({"text":5})",
             R"({"text":"a","parts":[{"text":"x","language":null}]})",
             R"({"text":"a","language":3})",
             R"([])",
             R"({"text":"a")",
         }) {
        EXPECT_FALSE(transcription_from_json(json)) << json;
    }
}

// A payload appears unchanged in both texts, so "network: down" keeps its own colon. The stopped
// and unsupported-processor errors carry none, and their debug text has no parentheses.
TEST(SpeechErrorTest, DisplayAndDebugTexts) {
    struct Case {
        SpeechError error;
        const char* display;
        const char* debug;
    } cases[] = {
        {SpeechError::engine("x"), "speech engine failed: x", "Engine(x)"},
        {SpeechError::stopped(), "speech engine stopped", "Stopped"},
        {SpeechError::model_unavailable("no speech model on this PC"),
         "speech model unavailable: no speech model on this PC", "ModelUnavailable(no speech model on this PC)"},
        {SpeechError::unsupported_processor(), "this processor cannot run the speech engine", "UnsupportedProcessor"},
        {SpeechError::server("network: down"), "server transcription failed: network: down", "Server(network: down)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.debug(), c.debug);
    }
}

}  // namespace
}  // namespace velto::speech::engine
