/*
 * Forwards both things a take asks of its dictionary, the hints and the pair replacement, to the
 * free functions of core::dictionary. It holds only a pointer, so the Dictionary given to the
 * constructor must outlive this object.
 */
#pragma once
// The person's dictionary as a take transcription sees it.
#include "core/dictionary/dictionary.h"
#include "speech/take_transcriber.h"

namespace velto::speech::transcriber {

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

}  // namespace velto::speech::transcriber
