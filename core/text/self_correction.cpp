#include "core/text/self_correction.h"

namespace velto::core::self_correction {

// No correction rules are built in yet: the text passes through unchanged.
std::string remove_corrections(std::string_view text, const std::vector<std::string>&) { return std::string(text); }

}  // namespace velto::core::self_correction
