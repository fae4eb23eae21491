#pragma once
// The fixed label of the import's own derivation, kept here once: the owner tag that names a
// person's import folder is SHA-256 of this label and the user id. It never changes, as it names
// folders already on disk.
#include <string_view>

namespace velto::core::velto_import {

inline constexpr std::string_view kOwnerTagLabel = "velto-import-owner|";
static_assert(kOwnerTagLabel.size() == 19);

}  // namespace velto::core::velto_import
