#include "core/text/spoken_lists.h"

namespace velto::core::spoken_lists {

// No list cues are built in yet: the text passes through unchanged.
std::string format_lists(std::string_view text, const std::vector<std::string>&) { return std::string(text); }

}  // namespace velto::core::spoken_lists
