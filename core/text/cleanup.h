#pragma once
// Clean-up of one dictated text: trimming, removal of recognition artefacts, of the filler words
// that are safe to remove in the text's language, of immediately repeated words, and normalised
// spacing with a capital first letter, as far as the person's clean-up level asks.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velto::core::text {

// The person's clean-up setting.
enum class CleanupLevel : std::uint8_t { Raw = 0, Light = 1, Standard = 2, Strong = 3 };

// The setting text ("raw", "light", "standard", "strong") of a level, and back (none for others).
std::string_view level_name(CleanupLevel level);
std::optional<CleanupLevel> level_from_name(std::string_view name);

struct CleanupOptions {
    std::string profile;                  // normally profile_for_language(language)
    std::optional<std::string> language;  // the text's language code
    CleanupLevel level = CleanupLevel::Standard;
};

// "german", "english", "french", "portuguese" for de, en, fr, pt (ASCII case ignored);
// "multilingual" for anything else or none.
std::string_view profile_for_language(std::optional<std::string_view> language);

// The clean-up stage: the text cleaned as the options' level asks.
std::string clean_text(std::string_view text, const CleanupOptions& options);

// Removes invented endings (outros, subtitle credits, site addresses) from the end of a text, pass
// after pass, then a dangling trailing separator; trims the result.
std::string strip_hallucinations(std::string_view text);

// Inner steps of clean_text.
std::string remove_filler_word(std::string_view text, std::string_view word);
std::string remove_repeated_words(std::string_view text);
std::string normalize_spacing(std::string_view text);

}  // namespace velto::core::text
