#pragma once
// One dictation take into the final text for the focused application: the dictionary's hints go
// to the engine, its replacement pairs are applied to on-device text only, and the text pipeline
// runs with the fixed switches of a dictation take.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary/dictionary.h"
#include "core/text/cleanup.h"
#include "speech/engine/speech_engine.h"

namespace velto::speech::dictation {

// What a take needs of the person's dictionary: the hint phrases of a language (any language
// when none) and the text with the replacement pairs of a language applied.
class TakeDictionary {
public:
    virtual ~TakeDictionary() = default;
    virtual std::vector<std::string> hints_for_language(std::optional<std::string_view> language) const = 0;
    virtual std::string apply_pairs(std::string_view text, std::optional<std::string_view> language) const = 0;
};

struct TakeText {
    std::string text;
    // The language the engine reported, else the take's language, else none.
    std::optional<std::string> language;
    // Whole milliseconds from the start of the call to the engine's answer.
    std::uint64_t transcribe_ms = 0;
};

// Blocks until the engine answers; an engine error comes back unchanged and nothing else runs.
std::expected<TakeText, speech::engine::SpeechError> transcribe_take(std::vector<float> audio,
                                                                     std::optional<std::string> language,
                                                                     speech::engine::SpeechEngine& engine,
                                                                     const TakeDictionary& dictionary,
                                                                     std::optional<std::string_view> target_application,
                                                                     core::text::CleanupLevel cleanup_level);

// The person's dictionary as a take transcription sees it.
class PersonDictionary final : public TakeDictionary {
public:
    explicit PersonDictionary(const core::dictionary::Dictionary& dictionary) : dictionary_(&dictionary) {}
    std::vector<std::string> hints_for_language(std::optional<std::string_view> language) const override {
        return core::dictionary::hints_for_language(*dictionary_, language);
    }
    std::string apply_pairs(std::string_view text, std::optional<std::string_view> language) const override {
        return core::dictionary::apply_pairs(*dictionary_, text, language);
    }

private:
    const core::dictionary::Dictionary* dictionary_;
};

}  // namespace velto::speech::dictation
