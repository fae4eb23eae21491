#pragma once
// Whether a hint or pair of the dictionary applies to a take's language.
#include <optional>
#include <string_view>

#include "core/base/unicode.h"

namespace velto::core::dictionary {

// Every entry applies when no language is asked; otherwise entries of "default" and those whose
// code equals the asked one without regard to ASCII case.
inline bool applies_to(std::string_view entry_language, std::optional<std::string_view> asked) {
    return !asked || entry_language == "default" || core::base::equals_ignore_ascii_case(entry_language, *asked);
}

}  // namespace velto::core::dictionary
