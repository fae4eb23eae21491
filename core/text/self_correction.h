#pragma once
// Removal of self-corrections ("no wait", "i mean") from dictated text.
#include <string>
#include <string_view>
#include <vector>

namespace velto::core::self_correction {

// The text with the spoken self-corrections of its languages carried out.
std::string remove_corrections(std::string_view text, const std::vector<std::string>& languages);

}  // namespace velto::core::self_correction
