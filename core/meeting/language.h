#pragma once
// The meeting language kept per account: picking it from a list of language codes and keeping it
// for the signed-in person.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/settings.h"

namespace velto::core::meeting {

// The first code that reads as a language tag ("en", "en-US", "zh-Hant"), in the usual letter case;
// none when no code reads; the fallback only when no list is given.
std::optional<std::string> pick_language(const std::optional<std::vector<std::string>>& codes,
                                         std::optional<std::string> fallback = std::nullopt);

// Sets meetingLanguage and meetingLanguageFor when the signed-in person is the owner; true when it did.
bool keep_language_for(core::settings::Settings& settings, const std::optional<std::string>& signed_in_id,
                       std::string_view owner_id, std::optional<std::string> language);

}  // namespace velto::core::meeting
