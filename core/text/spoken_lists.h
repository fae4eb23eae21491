#pragma once
// Spoken lists ("first ... second ...", "bullet point ...") written as list lines.
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::spoken_lists {

// The text with a spoken list formatted, or an unchanged copy.
std::string format_lists(std::string_view text, const std::vector<std::string>& languages);

}  // namespace velto::core::spoken_lists
