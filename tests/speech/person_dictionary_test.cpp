/*
 * Transcribes one take with a stub engine and a dictionary holding English, German and default
 * entries, then checks the hints the engine received and the text that came back.
 */
#include "speech/person_dictionary.h"

#include <gtest/gtest.h>

#include <future>

namespace velto::speech::transcriber {
namespace {

// Answers at once with a ready future, whatever the audio, and keeps the hints of the last request
// for the test to read.
class LocalEngine final : public SpeechEngine {
public:
    explicit LocalEngine(Transcription answer) : answer_(std::move(answer)) {}
    void prepare() override {}
    std::future<TranscribeResult> transcribe(TranscribeRequest request) override {
        hints = request.hints;
        std::promise<TranscribeResult> p;
        p.set_value(answer_);
        return p.get_future();
    }
    bool is_local() const override { return true; }
    std::vector<std::string> hints;

private:
    Transcription answer_;
};

// A take runs through the person's own dictionary: its hints of the take's language reach the
// engine and its pairs of that language correct the on-device text.
TEST(PersonDictionary, TakeUsesTheHintsAndPairsOfItsLanguage) {
    core::dictionary::Dictionary dictionary;
    dictionary.hints = {{"Velto", "default"}, {"Kubernetes", "en"}, {"Straße", "de"}};
    // Both pairs match the same spoken words, so the language alone decides between them.
    dictionary.pairs = {{"cube control", "kubectl", "en", false}, {"cube control", "wrong", "de", false}};
    const PersonDictionary person(dictionary);

    Transcription answer;
    answer.text = "run cube control now";
    LocalEngine engine(answer);
    auto take = transcribe_take({0.0f}, std::string("en"), engine, person, std::nullopt,
                                core::cleanup::CleanupLevel::Raw);
    ASSERT_TRUE(take.has_value());
    // Hints filed under default go out together with those of the take's language; the German one
    // stays behind.
    EXPECT_EQ(engine.hints, (std::vector<std::string>{"Velto", "Kubernetes"}));
    EXPECT_NE(take->text.find("kubectl"), std::string::npos) << take->text;
    EXPECT_EQ(take->text.find("wrong"), std::string::npos) << take->text;
}

}  // namespace
}  // namespace velto::speech::transcriber
