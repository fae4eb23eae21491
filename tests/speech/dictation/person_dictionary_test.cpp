#include "speech/dictation/take_transcriber.h"

#include <gtest/gtest.h>

#include "tests/speech/support/scripted_engine.h"

namespace velto::speech::dictation {
namespace {

using test::ScriptedEngine;

// A take runs through the person's own dictionary: its hints of the take's language reach the
// engine and its pairs of that language correct the on-device text.
TEST(PersonDictionary, TakeUsesTheHintsAndPairsOfItsLanguage) {
    core::dictionary::Dictionary dictionary;
    dictionary.hints = {{"Velto", "default"}, {"Kubernetes", "en"}, {"Straße", "de"}};
    dictionary.pairs = {{"cube control", "kubectl", "en", false}, {"cube control", "wrong", "de", false}};
    const PersonDictionary person(dictionary);

    speech::engine::Transcription answer;
    answer.text = "run cube control now";
    ScriptedEngine engine(answer);
    auto take = transcribe_take({0.0f}, std::string("en"), engine, person, std::nullopt, core::text::CleanupLevel::Raw);
    ASSERT_TRUE(take.has_value());
    ASSERT_TRUE(engine.seen);
    EXPECT_EQ(engine.seen->hints, (std::vector<std::string>{"Velto", "Kubernetes"}));
    EXPECT_NE(take->text.find("kubectl"), std::string::npos) << take->text;
    EXPECT_EQ(take->text.find("wrong"), std::string::npos) << take->text;
}

}  // namespace
}  // namespace velto::speech::dictation
